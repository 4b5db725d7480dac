#include <mpi.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/file_io.h"
#include "tune_shared.h"
#include "tuning/search_results.h"

namespace morvane {

namespace {

constexpr int kTagResult = 1;  // a rank to rank 0: a block's outcome (or the first request)
constexpr int kTagRows = 2;    // the block's rows that follow it
constexpr int kTagText = 3;    // the block's error message that follows them
constexpr int kTagBlock = 4;   // rank 0 to a rank: the next block, or -1 for none
constexpr int64_t kNoBlock = -1;
// The checkpoint is rewritten at most this often while the search runs (and once at the end).
constexpr auto kCheckpointInterval = std::chrono::seconds(2);
constexpr std::string_view kCheckpointMagic = "morvane-checkpoint 1";

using Clock = std::chrono::steady_clock;

/// A block's outcome as rank 0 takes it.
struct BlockResult {
    std::vector<KeptRow> rows;
    std::optional<std::string> error;
};

/// The blocks of a search: consecutive runs of combinations, a few dozen per rank and never less
/// than a few hundred chunks' worth of work for all its workers, so that a slow rank holds no one up.
int64_t blockSizeFor(int64_t total, int ranks, int threads) {
    const int64_t workers = std::max<int64_t>(1, static_cast<int64_t>(ranks) * std::max(1, threads));
    int64_t size = total / (workers * 32);
    size = std::clamp<int64_t>(size, 64 * 8, int64_t{1} << 18);
    return (size + 63) / 64 * 64;
}

void sendInts(const int64_t* values, int count, int to, int tag) {
    MPI_Send(values, count, MPI_INT64_T, to, tag, MPI_COMM_WORLD);
}

/// Sends a block's outcome to rank 0 (block kNoBlock: the first request).
void sendResult(int64_t block, const BlockResult& result) {
    const int64_t head[4] = {block, static_cast<int64_t>(result.rows.size()), result.error ? 1 : 0,
                             result.error ? static_cast<int64_t>(result.error->size()) : 0};
    sendInts(head, 4, 0, kTagResult);
    if (block == kNoBlock) return;
    MPI_Send(result.rows.data(), static_cast<int>(result.rows.size() * sizeof(KeptRow)), MPI_BYTE, 0,
             kTagRows, MPI_COMM_WORLD);
    if (result.error)
        MPI_Send(result.error->data(), static_cast<int>(result.error->size()), MPI_CHAR, 0, kTagText,
                 MPI_COMM_WORLD);
}

/// Receives the outcome a rank sent with sendResult, after its head.
BlockResult receiveResult(const int64_t head[4], int from) {
    BlockResult result;
    result.rows.resize(static_cast<size_t>(head[1]));
    MPI_Recv(result.rows.data(), static_cast<int>(result.rows.size() * sizeof(KeptRow)), MPI_BYTE, from,
             kTagRows, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    if (head[2]) {
        std::string text(static_cast<size_t>(head[3]), '\0');
        MPI_Recv(text.data(), static_cast<int>(text.size()), MPI_CHAR, from, kTagText, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        result.error = std::move(text);
    }
    return result;
}

/// What rank 0 knows of the search: blocks handed out, outcomes waiting for the blocks before them,
/// and the rows taken in block order.
struct Coordinator {
    int64_t blocks = 0;
    int64_t next = 0;                ///< the next block to hand out
    int64_t taken = 0;               ///< blocks taken in order: all before it are in the rows
    int64_t errorBlock = INT64_MAX;  ///< the first block known to have stopped with an error
    std::map<int64_t, BlockResult> waiting;
    std::optional<SearchResults> all;
    std::optional<TopRows> best;
    std::optional<std::string> error;
    int busyRanks = 0;     ///< other ranks not yet told that no block is left
    bool changed = false;  ///< rows taken since the checkpoint was written
    /// The blocks taken and the best rows before the block that stopped with an error: what the
    /// checkpoint keeps, so that a resumed search runs that block again and stops as this one did.
    std::optional<std::pair<int64_t, std::vector<KeptRow>>> beforeError;

    bool moreToHand() const { return next < blocks && next <= errorBlock; }

    void record(int64_t block, BlockResult result) {
        if (result.error) errorBlock = std::min(errorBlock, block);
        waiting.emplace(block, std::move(result));
        // The blocks are taken in order, so the rows kept are those of a search in one process.
        for (auto it = waiting.find(taken); it != waiting.end() && !error; it = waiting.find(taken)) {
            if (it->second.error && best) beforeError.emplace(taken, best->sorted());
            if (all) all->add(std::span<const KeptRow>(it->second.rows));
            if (best) best->add(std::span<const KeptRow>(it->second.rows));
            error = std::move(it->second.error);
            waiting.erase(it);
            ++taken;
            changed = true;
        }
    }

    /// Answers a rank's request: its next block, or none.
    void answer(int rank) {
        int64_t block = kNoBlock;
        if (moreToHand()) {
            block = next++;
        } else {
            --busyRanks;
        }
        sendInts(&block, 1, rank, kTagBlock);
    }

    /// Takes every outcome that has arrived (waiting for one when `wait`), and answers each.
    void serve(bool wait) {
        for (;;) {
            int arrived = 0;
            MPI_Status status;
            if (wait) {
                MPI_Probe(MPI_ANY_SOURCE, kTagResult, MPI_COMM_WORLD, &status);
                arrived = 1;
                wait = false;
            } else {
                MPI_Iprobe(MPI_ANY_SOURCE, kTagResult, MPI_COMM_WORLD, &arrived, &status);
            }
            if (!arrived) return;
            int64_t head[4];
            MPI_Recv(head, 4, MPI_INT64_T, status.MPI_SOURCE, kTagResult, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            if (head[0] != kNoBlock) record(head[0], receiveResult(head, status.MPI_SOURCE));
            answer(status.MPI_SOURCE);
        }
    }
};

/// Evaluates block `block` on this rank's workers; `between` runs on the calling thread between chunks.
BlockResult evaluateBlock(GridSearch& search, int64_t block, int64_t blockSize,
                          const SharedSearchOptions& options, Clock::time_point started,
                          const std::function<void()>& between) {
    const int64_t from = block * blockSize + 1;
    const int64_t to = std::min(search.plan().total, from + blockSize - 1);
    BlockResult result;
    std::optional<TopRows> best;
    if (options.top) best.emplace(*options.top);
    const std::atomic<bool> cancel{false};
    const SearchOutcome outcome = search.runRange(
        options.threads, from, to, started,
        [&](std::span<const ModelRow> rows) {
            if (best) {
                best->add(rows);
            } else {
                for (const ModelRow& row : rows) result.rows.push_back(keptRow(row));
            }
            if (between) between();
        },
        [&](int64_t) {
            if (between) between();
        },
        cancel);
    if (best) result.rows = best->sorted();
    result.error = outcome.error;
    return result;
}

// --- the checkpoint --------------------------------------------------------------------------

std::string realText(double v) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string checkpointText(uint64_t fingerprint, int64_t blockSize, int64_t taken,
                           const std::vector<KeptRow>& rows) {
    std::ostringstream out;
    out << kCheckpointMagic << '\n'
        << "fingerprint " << fingerprint << '\n'
        << "blocks " << blockSize << ' ' << taken << '\n'
        << "rows " << rows.size() << '\n';
    for (const KeptRow& r : rows)
        out << realText(r.avgPCVariance7DNewCases) << ' ' << realText(r.maxVariance7DNewCases) << ' '
            << r.iteration << ' ' << r.timeTakenMinutes << '\n';
    return out.str();
}

struct Checkpoint {
    int64_t blockSize = 0, taken = 0;
    std::vector<KeptRow> rows;
};

/// The content of a checkpoint file: false when there is none; throws Error for anything but a
/// regular file within bounds.
bool readCheckpointFile(const std::string& path, std::string& text) {
    constexpr std::uintmax_t kMostBytes = std::uintmax_t{1} << 32;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (ec || status.type() != std::filesystem::file_type::regular)
        throw Error(path + ": not a regular file, so not a checkpoint");
    if (std::filesystem::file_size(path, ec) > kMostBytes || ec)
        throw Error(path + ": too large for a checkpoint");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path + ": the checkpoint cannot be read");
    text.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

/// Reads a checkpoint of this search; nullopt when there is no file yet. Throws Error for a file
/// that is not a checkpoint of the same search.
std::optional<Checkpoint> readCheckpoint(const std::string& path, uint64_t fingerprint, int64_t total) {
    std::string text;
    if (!readCheckpointFile(path, text)) return std::nullopt;
    const auto refuse = [&path](const std::string& why) { return Error(path + ": " + why); };
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kCheckpointMagic) throw refuse("not a checkpoint of a search");
    std::string word;
    uint64_t print = 0;
    Checkpoint c;
    size_t rows = 0;
    if (!(in >> word >> print) || word != "fingerprint") throw refuse("not a checkpoint of a search");
    if (print != fingerprint)
        throw refuse("the checkpoint of another search (other inputs, ranges or --top)");
    if (!(in >> word >> c.blockSize >> c.taken) || word != "blocks" || c.blockSize < 1 || c.taken < 0)
        throw refuse("a damaged checkpoint");
    if (!(in >> word >> rows) || word != "rows") throw refuse("a damaged checkpoint");
    for (size_t i = 0; i < rows; ++i) {
        std::string avg, max;
        KeptRow r;
        if (!(in >> avg >> max >> r.iteration >> r.timeTakenMinutes)) throw refuse("a damaged checkpoint");
        const auto a = std::from_chars(avg.data(), avg.data() + avg.size(), r.avgPCVariance7DNewCases);
        const auto m = std::from_chars(max.data(), max.data() + max.size(), r.maxVariance7DNewCases);
        if (a.ec != std::errc() || m.ec != std::errc() || r.iteration < 1 || r.iteration > total)
            throw refuse("a damaged checkpoint");
        c.rows.push_back(r);
    }
    return c;
}

SharedOutcome runSharedSearch(const MpiSession& mpi, GridSearch& search, const SharedSearchOptions& options) {
    const Clock::time_point started = Clock::now();
    const int64_t total = search.plan().total;

    // Rank 0 reads the checkpoint and tells every rank the block size (a resumed search keeps its own).
    std::optional<Checkpoint> resumed;
    std::optional<std::string> checkpointError;
    if (mpi.root() && options.checkpoint) {
        try {
            resumed = readCheckpoint(*options.checkpoint, options.fingerprint, total);
        } catch (const Error& e) {
            checkpointError = e.what();
        }
    }
    if (!mpi.rootSays(!checkpointError)) {
        SharedOutcome failed;
        failed.error = checkpointError.value_or("The checkpoint could not be read");
        return failed;
    }
    int64_t blockSize = resumed ? resumed->blockSize : blockSizeFor(total, mpi.size(), options.threads);
    MPI_Bcast(&blockSize, 1, MPI_INT64_T, 0, MPI_COMM_WORLD);

    if (!mpi.root()) {
        // Ask, evaluate, send back, until rank 0 has no block left.
        sendResult(kNoBlock, {});
        for (;;) {
            int64_t block = kNoBlock;
            MPI_Recv(&block, 1, MPI_INT64_T, 0, kTagBlock, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            if (block == kNoBlock) break;
            sendResult(block, evaluateBlock(search, block, blockSize, options, started, {}));
        }
        int failed = 0;
        MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD);
        SharedOutcome outcome;
        if (failed) outcome.error = "The search failed";
        return outcome;
    }

    Coordinator c;
    c.blocks = (total + blockSize - 1) / blockSize;
    c.busyRanks = mpi.size() - 1;
    if (options.top)
        c.best.emplace(*options.top);
    else
        c.all.emplace(total);
    if (resumed) {
        c.best->add(std::span<const KeptRow>(resumed->rows));
        c.next = c.taken = std::min(resumed->taken, c.blocks);
    }
    Clock::time_point lastWritten = Clock::now();
    std::optional<std::string> writeError;
    const auto writeCheckpoint = [&](bool now) {
        if (!options.checkpoint || !c.changed || writeError) return;
        if (!now && Clock::now() - lastWritten < kCheckpointInterval) return;
        const std::string text =
            c.beforeError
                ? checkpointText(options.fingerprint, blockSize, c.beforeError->first, c.beforeError->second)
                : checkpointText(options.fingerprint, blockSize, c.taken, c.best->sorted());
        if (const int error = writeOutputFile(*options.checkpoint, text))
            writeError = outputFailure(*options.checkpoint, error);
        lastWritten = Clock::now();
        c.changed = false;
    };
    const std::function<void()> between = [&] { c.serve(false); };
    for (;;) {
        c.serve(false);
        if (c.moreToHand()) {
            const int64_t block = c.next++;
            c.record(block, evaluateBlock(search, block, blockSize, options, started, between));
        } else if (c.busyRanks > 0) {
            c.serve(true);
        } else {
            break;
        }
        writeCheckpoint(false);
    }
    writeCheckpoint(true);

    int failed = c.error ? 1 : 0;
    MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD);
    SharedOutcome outcome;
    outcome.error = c.error;
    if (c.all) {
        c.all->sort(options.threads);
        outcome.rows.assign(c.all->rows().begin(), c.all->rows().end());
    } else {
        outcome.rows = c.best->sorted();
    }
    if (writeError && !outcome.error) outcome.error = writeError;
    return outcome;
}

/// MPI's own session of this process.
class OpenMpiSession final : public MpiSession {
public:
    OpenMpiSession() {
        int provided = 0;
        MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
        MPI_Comm_rank(MPI_COMM_WORLD, &m_rank);
        MPI_Comm_size(MPI_COMM_WORLD, &m_size);
    }
    ~OpenMpiSession() override { MPI_Finalize(); }

    bool allOk(bool ok) const override {
        int mine = ok ? 1 : 0, all = 0;
        MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        return all == 1;
    }

    bool rootSays(bool flag) const override {
        int value = flag ? 1 : 0;
        MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
        return value == 1;
    }

    SharedOutcome runSearch(GridSearch& search, const SharedSearchOptions& options) const override {
        return runSharedSearch(*this, search, options);
    }
};

}  // namespace

std::unique_ptr<MpiSession> startMpi() {
    return std::make_unique<OpenMpiSession>();
}

}  // namespace morvane
