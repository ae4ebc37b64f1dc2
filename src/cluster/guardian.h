// Rank 0's temporary files, removed even when rank 0 ends without a word.
// MPI ends a rank at once when another rank of its job dies (killed, out of
// memory, a node lost), and that end can come before rank 0 has removed the
// temporary files of its outputs, as it does for every end it sees. A small
// process apart, started before MPI is, waits for rank 0 to end: if rank 0
// ends without dismissing it, it removes what that run left, as the next run
// in the folder would (nothing while another run holds the folder).
#pragma once

namespace varnel {

class guardian {
public:
    // Starts the process apart; none where it cannot be started (the run is as without it).
    guardian();
    ~guardian();
    guardian(const guardian&) = delete;
    guardian& operator=(const guardian&) = delete;
    // This process has cleaned up after itself, or writes nothing: the process apart ends.
    void dismiss() noexcept;

private:
    int to_watch_ = -1;  // this end of the link to the process apart, open while this process lives
};

}  // namespace varnel
