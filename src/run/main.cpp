// varnel: Lempel-Ziv complexity of every sequence and every ordered pair in
// "input_file", and a distance matrix of each measure from them.
#include "run/run.h"

#ifndef VARNEL_FOLD_CASE
#define VARNEL_FOLD_CASE 0
#endif

int main(int argc, char** argv) {
    return varnel::program(VARNEL_FOLD_CASE != 0, {argv + (argc > 0), argv + (argc > 0 ? argc : 0)});
}
