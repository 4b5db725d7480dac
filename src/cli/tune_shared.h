#pragma once

// A grid search shared out over MPI ranks (`tune --mpi`). Internal to the command-line tool: the
// session itself is in tune_mpi.cpp, built where MPI is installed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tuning/grid_search.h"

namespace morvane {

/// What a shared search leaves on rank 0: the rows kept, in the results' order, and the message of
/// the error that stopped it (rows before it kept); on the other ranks, only the error.
struct SharedOutcome {
    std::vector<KeptRow> rows;
    std::optional<std::string> error;
};

struct SharedSearchOptions {
    int threads = 0;                        ///< workers of each rank
    std::optional<int64_t> top;             ///< keep only the best K
    std::optional<std::string> checkpoint;  ///< rank 0's record of finished blocks (with top only)
    uint64_t fingerprint = 0;               ///< of the search's inputs, to recognise its checkpoint
};

/// The MPI environment of one process, from MPI_Init to MPI_Finalize.
class MpiSession {
public:
    MpiSession() = default;
    virtual ~MpiSession() = default;
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;

    int rank() const { return m_rank; }
    int size() const { return m_size; }
    bool root() const { return m_rank == 0; }
    /// True on every rank when `ok` is true on every rank.
    virtual bool allOk(bool ok) const = 0;
    /// Rank 0's flag on every rank.
    virtual bool rootSays(bool flag) const = 0;
    /// Runs `search` over the ranks: rank 0 hands out blocks of consecutive combinations on request (it
    /// evaluates blocks too, answering between its chunks), each rank evaluates a block on its workers
    /// and sends back the block's rows (or its best K), and rank 0 takes them in block order, so that
    /// the rows kept are exactly those of the search in one process; after a block with an error no
    /// later one is taken. With a checkpoint, rank 0 records the blocks taken and the best rows so far,
    /// and a search started again with the same inputs resumes after them. Throws Error for a
    /// checkpoint that cannot be read or written.
    virtual SharedOutcome runSearch(GridSearch& search, const SharedSearchOptions& options) const = 0;

protected:
    int m_rank = 0, m_size = 1;
};

/// Starts the MPI session of this process (MPI_Init); nullptr when the program has no MPI.
std::unique_ptr<MpiSession> startMpi();
/// True when the program has MPI: built where MPI is installed.
bool hasMpi();

/// A 64-bit fingerprint of the inputs of a search: the base inputs, the plan and the reported means.
uint64_t searchFingerprint(const Scenario& base, const SearchPlan& plan, const FitActuals& actuals,
                           std::optional<int64_t> top);

}  // namespace morvane
