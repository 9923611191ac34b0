/*
 * Renders a list of HTML documents on worker threads and writes them, in list order, to one staged
 * output. The calling thread is the sole writer: workers take indexes from a shared gate and send
 * results through a bounded channel, and documents that arrive early wait in a map until their
 * turn. Each run of written documents is reported back to the gate, which then lets further
 * indexes start; when spilling is on, that limit is off and waiting documents can go to disk
 * instead. Shutdown has a fixed order: stop the gate, drop the receiver, then join. The rest reads
 * the environment switches and formats timing and log figures.
 */
#include "engine/render_many.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "core/utf8.h"
#include "engine/batch_workers.h"
#include "engine/engine_state.h"
#include "engine/logs.h"
#include "engine/render_many_spill.h"
#include "engine/render_pipeline.h"
#include "parallel/channel.h"
#include "parallel/parallel.h"

namespace quirewell::engine {
namespace {

using ManyClock = std::chrono::steady_clock;

// The test settings (see set_render_many_test_settings).
std::mutex& test_settings_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Hands out a bare reference, so a caller must hold test_settings_mutex() for as long as it reads
// or writes through it.
RenderManyTestSettings& test_settings() {
    static RenderManyTestSettings settings;
    return settings;
}

// Folds ASCII letters by hand, so the result does not depend on the locale: "TRUE" and "True"
// match, while "true " fails on its length and "tru3" on its last character.
bool is_true_word(std::string_view text) {
    if (text.size() != 4) return false;
    const char* word = "true";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// Hands the document indexes to the workers in index order and keeps them inside the writer's window: no index
// at or beyond written + window while the window applies, none at or beyond `limit` (an error is known below
// it), none once stopped. Workers wait on the condition variable, never spin.
class DocumentGate {
public:
    // With `bounded` false the window is ignored, and indexes are held back just by the limit and
    // the stop flag.
    DocumentGate(std::uint32_t count, std::uint64_t window, bool bounded)
        : limit_(count), window_(window), bounded_(bounded) {}

    // Blocks until an index may start or none will be handed out again. With written_ 3 and a
    // window of 4, indexes up to 6 start at once and 7 waits until a fourth document is written.
    std::optional<std::uint32_t> take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] {
            return stopped_ || next_ >= limit_ || !bounded_ || std::uint64_t(next_) < written_ + window_;
        });
        // Stop and limit are tested again because the wait also ends when an index is free to go;
        // they win over an open window.
        if (stopped_ || next_ >= limit_) return std::nullopt;
        return next_++;
    }

    // Takes the total number of documents written so far, not an increment. All waiters are woken
    // because one call can move the window by several places; the lock is released first so that
    // they do not wake just to block on it.
    void wrote(std::uint32_t written) {
        {
            std::lock_guard lock(mutex_);
            written_ = written;
        }
        ready_.notify_all();
    }

    // Document `index` failed: the documents after it are never wanted (the lowest failing one decides).
    void failed_at(std::uint32_t index) {
        // Indexes leave the gate in order, so those below the failing one are already with workers
        // and their results still arrive. No waiter is notified here: one held back by the window
        // wakes at the next wrote() or stop().
        std::lock_guard lock(mutex_);
        // The limit can shrink but not grow, so failures may be reported in any order. The
        // addition cannot wrap, because the batch size is capped at 0xFFFFFFFF and the highest
        // index is one less.
        limit_ = std::min(limit_, index + 1);
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        ready_.notify_all();
    }

private:
    // Guards next_, limit_, written_ and stopped_; the window and the bounded flag are fixed at
    // construction.
    std::mutex mutex_;
    std::condition_variable ready_;
    // The next index to hand out. It moves forward by one per take, so no document goes to two
    // workers.
    std::uint32_t next_ = 0;
    std::uint32_t limit_;
    // Kept in 64 bits so that written_ + window_ cannot wrap near the top of the 32-bit index
    // range.
    std::uint64_t written_ = 0;
    std::uint64_t window_;
    bool bounded_;
    bool stopped_ = false;
};

// A document waiting for its turn: in memory, in a spill file, or the document's error.
struct SpilledDocument {
    std::string path;
};
using PendingEntry = std::variant<core::Document, EngineError, SpilledDocument>;

using WorkerBody = void (*)(const BatchWorkerContext&, std::uint32_t, std::string_view);

// Everything the producer and its workers borrow from the calling thread.
struct ProducerShared {
    // Borrowed, like the other pointers here: the targets must outlive the producer and its
    // workers, so the pipeline declares them before its thread scope.
    const std::vector<std::string>* html = nullptr;
    BatchWorkerContext context;  // sender filled per worker
    WorkerBody body = nullptr;
    DocumentGate* gate = nullptr;
    std::size_t workers = 1;
    RenderManyTestSettings test;
};

// One worker: documents from the gate, in index order, until none is left. A fault stops the gate first, so the
// other workers do not wait for a window that will never move; then it travels on to the thread scope.
void run_document_worker(const ProducerShared& shared, parallel::Sender<BatchWorkerMessage>& sender) {
    // A copy per worker, because each one sets its own sender; writing to the shared context would
    // be a race.
    BatchWorkerContext context = shared.context;
    context.sender = &sender;
    try {
        while (std::optional<std::uint32_t> index = shared.gate->take()) {
            if (shared.test.slow_document == index) std::this_thread::sleep_for(shared.test.slow_delay);
            // The forced failure goes through the channel like a real one, so it exercises the
            // same ordering and shutdown. The worker then carries on with the next index.
            if (shared.test.failing_document == index) {
                (void)sender.send(BatchWorkerMessage{*index, render_many_test_failure(*index), std::nullopt});
                continue;
            }
            shared.body(context, *index, (*shared.html)[*index]);
        }
    } catch (...) {
        shared.gate->stop();
        throw;
    }
}

// The producer thread: the worker count override W while it runs; with fewer than two workers it renders the
// documents itself (inner stages may then use W threads); otherwise one worker thread each, marked as workers so
// their renders' inner stages run sequentially.
void render_many_producer(const ProducerShared& shared, parallel::Sender<BatchWorkerMessage> sender) {
    parallel::with_worker_count(std::max<std::size_t>(shared.workers, 1), [&] {
        // No more workers than documents: 3 documents with 8 workers give 3, and a single document
        // is rendered on the producer thread itself.
        const std::size_t k = std::min(shared.html->size(), std::max<std::size_t>(shared.workers, 1));
        if (k < 2) {
            run_document_worker(shared, sender);
            return;
        }
        // The values are not read; the vector just gives the parallel map one item per worker.
        const std::vector<std::uint8_t> slots(k);
        parallel::parallel_chunk_map(slots, [&](std::size_t, const std::uint8_t&) {
            parallel::Sender<BatchWorkerMessage> own(sender);
            run_document_worker(shared, own);
            return 0;
        });
    });
}

// The writer's side: the pending buffer and the next document to write.
class OrderedConsumer {
public:
    OrderedConsumer(StagedBatchWriter& out, DocumentGate& gate, std::uint32_t count, bool ordinary,
                    PipelineSpill* spill, std::size_t buffer_cap, std::vector<std::optional<page_data::PageData>>* data)
        : out_(out), gate_(gate), count_(count), ordinary_(ordinary), spill_(spill), buffer_cap_(buffer_cap),
          page_data_(data) {}

    // Receives and writes until every document is written or the first error; returns that error.
    std::optional<EngineError> run(parallel::Receiver<BatchWorkerMessage>& receiver, PipelineStats& stats) {
        // Each pass receives one message but may write none or several documents, so the loop
        // counts documents written, not messages.
        while (written_ < count_) {
            const auto start = ManyClock::now();
            std::optional<BatchWorkerMessage> message = receiver.recv();
            if (ordinary_) stats.recv_wait.add(ManyClock::now() - start);
            // The channel closed before the last document was written, for example because a
            // worker threw. The caller joins the threads before it looks at this error, so the
            // worker's exception takes precedence over it.
            if (!message) {
                return EngineError::io(ordinary_ ? "receiving on a closed channel"
                                                 : "jit batch channel closed unexpectedly");
            }
            if (auto failed = take(std::move(*message))) return failed;
            // Measured after the new entry is stored and before anything is written, so a batch
            // that arrives in perfect order reports 1, not 0. Spilled documents and errors count
            // too.
            stats.pending_max = std::max<std::uint32_t>(stats.pending_max, std::uint32_t(pending_.size()));
            if (auto failed = drain(stats)) return failed;
        }
        return std::nullopt;
    }

    // Ending step 1: what still waits is dropped (spill files stay for the store's directory removal).
    void discard() { pending_.clear(); }

private:
    // Files one result under its index without writing it. The error returned is a spill failure;
    // a document's own error is stored as an entry.
    std::optional<EngineError> take(BatchWorkerMessage message) {
        const std::uint32_t index = message.index;
        if (page_data_ != nullptr && index < page_data_->size()) (*page_data_)[index] = std::move(message.page_data);
        if (!message.result.ok()) {
            // The error waits for its turn, so the outcome does not depend on thread timing: if
            // document 5 fails first and document 3 later, drain reaches 3 first and that error is
            // returned.
            gate_.failed_at(index);
            pending_.emplace(index, std::move(message.result.error()));
            return std::nullopt;
        }
        core::Document document = std::move(message.result.value());
        // The size is that of the map before this document is added: with a cap of 4, the first
        // four waiting documents stay in memory and the next goes to disk. Entries already on disk
        // count towards the cap.
        if (spill_ != nullptr && pending_.size() >= buffer_cap_) {
            auto path = spill_->write(document);
            if (!path.ok()) return std::move(path.error());
            if (path.value()) {  // else the document cannot be spilled and waits in memory
                pending_.emplace(index, SpilledDocument{std::move(*path.value())});
                return std::nullopt;
            }
        }
        pending_.emplace(index, std::move(document));
        return std::nullopt;
    }

    // Writes the unbroken run that starts at written_ and stops at the first gap. With written_ at
    // 2 and entries 2, 3 and 5 waiting, it writes 2 and 3, leaves written_ at 4 and keeps 5.
    std::optional<EngineError> drain(PipelineStats& stats) {
        const std::uint32_t before = written_;
        for (auto it = pending_.find(written_); it != pending_.end(); it = pending_.find(written_)) {
            // Taken out of the map before it is used, so a written document's memory is released
            // at the end of this pass and an early return leaves no half-moved entry behind.
            PendingEntry entry = std::move(it->second);
            pending_.erase(it);
            if (auto* error = std::get_if<EngineError>(&entry)) return std::move(*error);
            if (auto* spilled = std::get_if<SpilledDocument>(&entry)) {
                auto document = spill_->read(spilled->path);
                if (!document.ok()) return std::move(document.error());
                // This replaces the variant's content and ends the life of what `spilled` points
                // to; the path must not be used after it.
                entry = std::move(document.value());
            }
            const core::Document& document = std::get<core::Document>(entry);
            const auto start = ManyClock::now();
            if (auto written = out_.write(document, written_); !written.ok()) return std::move(written.error());
            if (ordinary_) stats.write_time.add(ManyClock::now() - start);
            ++written_;
        }
        // Told once per run rather than once per document, which saves wake-ups. The error returns
        // above skip it, since the caller then stops the gate anyway.
        if (written_ != before) gate_.wrote(written_);
        return std::nullopt;
    }

    StagedBatchWriter& out_;
    DocumentGate& gate_;
    std::uint32_t count_;
    bool ordinary_;
    PipelineSpill* spill_;
    std::size_t buffer_cap_;
    std::vector<std::optional<page_data::PageData>>* page_data_;
    // Keyed by document index. A key is not below written_, because each index is handed out once
    // and leaves the map when its turn comes.
    std::map<std::uint32_t, PendingEntry> pending_;
    std::uint32_t written_ = 0;
};

// Writes straight to file descriptor 2. A single call may accept just part of the text, so the
// loop continues from where the last one ended.
void write_to_standard_error(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0) return;  // no standard error stream, or it refuses: the line is dropped
        done += std::size_t(n);
    }
}

}  // namespace

// Takes the values as arguments, so the rules can be tried without touching the environment. A
// null pointer leaves its switch at the default. Timing accepts "1" alone, while spill also
// accepts "true" in any case; a spill directory that is not valid UTF-8 is ignored as if unset.
RenderManySwitches render_many_switches_from_values(const char* timing, const char* spill, const char* spill_dir,
                                                    const char* tmpdir) {
    RenderManySwitches switches;
    switches.timing = timing != nullptr && std::string_view(timing) == "1";
    if (spill != nullptr) {
        const std::string_view text(spill);
        switches.spill = text == "1" || is_true_word(text);
    }
    if (spill_dir != nullptr && core::is_valid_utf8(spill_dir)) switches.spill_dir = std::string(spill_dir);
    if (tmpdir != nullptr) switches.tmpdir = std::string(tmpdir);
    return switches;
}

RenderManySwitches render_many_switches_from_environment() {
    RenderManySwitches switches = render_many_switches_from_values(
        std::getenv("QUIREWELL_TIMING"), std::getenv("QUIREWELL_JIT_SPILL"), std::getenv("QUIREWELL_JIT_SPILL_DIR"),
        std::getenv("TMPDIR"));
    // The test settings are copied here, so a later change affects switches read afterwards, not a
    // batch already running with these.
    std::lock_guard lock(test_settings_mutex());
    switches.test = test_settings();
    return switches;
}

void set_render_many_test_settings(const RenderManyTestSettings& settings) {
    std::lock_guard lock(test_settings_mutex());
    test_settings() = settings;
}

EngineError render_many_test_failure(std::uint32_t index) {
    return EngineError::io("test failure of document " + std::to_string(index));
}

// Keeps nanos below one second by carrying into seconds. Adding 1.2 s to 0.9 s: seconds becomes 1,
// the nanosecond parts sum to 1,100,000,000, and the result is 2 s and 100,000,000 ns. A negative
// elapsed time counts as zero.
void PipelineDuration::add(std::chrono::nanoseconds elapsed) {
    const std::uint64_t ns = elapsed.count() > 0 ? std::uint64_t(elapsed.count()) : 0;
    seconds += ns / 1'000'000'000u;
    const std::uint64_t sub = std::uint64_t(nanos) + ns % 1'000'000'000u;
    seconds += sub / 1'000'000'000u;
    nanos = std::uint32_t(sub % 1'000'000'000u);
}

double PipelineDuration::milliseconds() const {
    return (double(seconds) + double(nanos) / 1e9) * 1000.0;
}

// Picks the largest unit that gives a nonzero whole part and prints two decimals, rounded half up:
// 1,234,567 ns becomes "1.23ms", and 512 ns becomes "512.00ns".
std::string format_pipeline_duration(PipelineDuration duration) {
    std::uint64_t integer = 0;
    std::uint64_t fraction = 0;
    std::uint64_t unit = 1;  // the unit in nanoseconds (the fraction's denominator)
    const char* name = "ns";
    if (duration.seconds > 0) {
        integer = duration.seconds, fraction = duration.nanos, unit = 1'000'000'000u, name = "s";
    } else if (duration.nanos >= 1'000'000u) {
        integer = duration.nanos / 1'000'000u, fraction = duration.nanos % 1'000'000u, unit = 1'000'000u, name = "ms";
    } else if (duration.nanos >= 1'000u) {
        integer = duration.nanos / 1'000u, fraction = duration.nanos % 1'000u, unit = 1'000u, name = "\u00b5s";
    } else {
        integer = duration.nanos;
    }
    // The fraction can be just under 1,000,000,000, and times 100 that needs the 64-bit type.
    std::uint64_t hundredths = fraction * 100 / unit;
    const std::uint64_t rest = fraction * 100 % unit;
    if (unit > 1 && rest * 2 >= unit) ++hundredths;
    // Rounding can carry into the whole part, but the unit stays as chosen: 999,996 ns gives 99
    // hundredths with a rest of 600, rounds up to 100 and prints as 1000.00 microseconds.
    if (hundredths == 100) hundredths = 0, ++integer;
    std::string text = std::to_string(integer);
    text += '.';
    text += char('0' + hundredths / 10);
    text += char('0' + hundredths % 10);
    text += name;
    return text;
}

std::string pipeline_timing_line(const PipelineStats& stats) {
    return "[quirewell] parallel pipeline: recv_wait=" + format_pipeline_duration(stats.recv_wait) +
           " write_time=" + format_pipeline_duration(stats.write_time) + "\n";
}

void pipeline_stats_report(PerfLog& log, const PipelineStats& stats, double total_ms) {
    log.write_span("batch.recv_wait", std::nullopt, stats.recv_wait.milliseconds());
    log.write_span("batch.send_wait", std::nullopt, double(stats.send_wait_ns) / 1e6);
    log.write_span("batch.write_time", std::nullopt, stats.write_time.milliseconds());
    log.write_span("batch.total", std::nullopt, total_ms);
    log.write_counts("batch", std::nullopt,
                     {{"bytes", stats.bytes},
                      {"docs", stats.docs},
                      {"buffer_cap", stats.buffer_cap},
                      {"send_count", stats.send_count},
                      {"send_blocked", stats.send_blocked},
                      {"pending_max", stats.pending_max}});
}

// The JSON is joined by hand without escaping, which holds because just two integers are inserted.
std::string spill_record(std::uint64_t files, std::uint64_t bytes) {
    return "{\"type\":\"jit.spill\",\"files\":" + std::to_string(files) + ",\"bytes\":" + std::to_string(bytes) + "}";
}

// The checks run in a fixed order that decides which error a caller sees: styles, page template,
// starting the output, then the document count. An empty batch whose CSS fails to prepare
// therefore reports the CSS error.
core::Result<RenderManyOutcome, EngineError> render_many_pipeline(const EngineState& engine,
                                                                  const std::vector<std::string>& html,
                                                                  std::string_view css, StagedBatchWriter& out,
                                                                  const RenderManyOptions& options) {
    const auto started = ManyClock::now();
    QW_TRY_ASSIGN(PreparedStyles styles, prepare_styles(engine, css, std::nullopt));
    if (!styles.page_templates || styles.page_templates->empty()) return EngineError{};  // no page template
    // The output starts with the page size of the first page template.
    QW_TRY(out.start(engine, styles.page_templates->front().size));
    const bool ordinary = engine.jit_mode != JitMode::Replay;
    if (html.empty()) return EngineError::no_documents();
    // Indexes, the gate's limit and the document count are 32-bit, so a larger list is refused
    // before the narrowing cast below.
    if (html.size() > 0xFFFF'FFFFu) return EngineError::invalid_configuration("too many documents in one batch");
    const auto count = std::uint32_t(html.size());

    std::optional<PipelineSpill> spill;
    // Spilling applies in Replay mode alone; in other modes the switch has no effect and the
    // window bounds the waiting documents.
    if (!ordinary && options.switches.spilling()) {
        QW_TRY_ASSIGN(PipelineSpill opened, PipelineSpill::open(options.switches.spill_dir, options.switches.tmpdir));
        spill.emplace(std::move(opened));
    }

    const std::size_t workers = std::max<std::size_t>(parallel::effective_worker_count(), 1);
    // One number serves three limits: the channel's capacity, the gate's window and the count of
    // waiting entries at which spilling begins.
    const std::size_t buffer_cap = parallel::pipeline_channel_capacity(workers);
    auto [sender, receiver_end] = parallel::bounded_channel<BatchWorkerMessage>(buffer_cap);
    // Held in an optional so that it can be destroyed before the threads are joined.
    std::optional<parallel::Receiver<BatchWorkerMessage>> receiver(std::move(receiver_end));

    PipelineStats stats;
    stats.buffer_cap = std::uint32_t(buffer_cap);
    stats.docs = count;
    BatchSendStats send_stats;
    RenderManyOutcome outcome;
    // Sized up front, so each document's page data lands at its own index whatever the order of
    // arrival; a document that sends none leaves its slot empty.
    if (options.keep_page_data) outcome.page_data.resize(count);

    // Without spilling, no document starts beyond the writer's window; with it, the waiting ones go to disk.
    DocumentGate gate(count, buffer_cap, !spill.has_value());
    // Declared before the thread scope, as are the gate, styles and send statistics it points to,
    // so they are destroyed after the threads have been joined.
    ProducerShared shared;
    shared.html = &html;
    shared.context = BatchWorkerContext{&engine, &styles, nullptr, ordinary ? &send_stats : nullptr,
                                        options.keep_page_data};
    shared.body = ordinary ? &batch_worker_render : &batch_worker_plan_and_replay;
    shared.gate = &gate;
    shared.workers = workers;
    shared.test = options.switches.test;

    OrderedConsumer consumer(out, gate, count, ordinary, spill ? &*spill : nullptr, buffer_cap,
                             options.keep_page_data ? &outcome.page_data : nullptr);
    std::optional<EngineError> failure;
    {
        parallel::ThreadScope scope;
        // Runs before the scope joins, also while an exception unwinds: the workers stop taking documents and
        // every send fails at once, so the join never waits on a writer that has left.
        struct CloseFirst {
            DocumentGate& gate;
            std::optional<parallel::Receiver<BatchWorkerMessage>>& receiver;
            OrderedConsumer& consumer;
            ~CloseFirst() {
                consumer.discard();
                gate.stop();
                receiver.reset();
            }
        } close_first{gate, receiver, consumer};
        // The sender moves into the producer, so the calling thread keeps none. The channel can
        // then close when the threads end, and a receive after a fault returns empty instead of
        // waiting for good.
        scope.spawn([&shared, producer_end = std::move(sender)]() mutable {
            render_many_producer(shared, std::move(producer_end));
        });
        failure = consumer.run(*receiver, stats);
        // The same three steps as the guard's destructor, needed here because the join below comes
        // before that destructor runs. Its second pass finds an empty map, a stopped gate and no
        // receiver, and changes nothing.
        consumer.discard();
        gate.stop();
        receiver.reset();
        scope.join();  // every thread has ended; a fault in any of them is rethrown here, before any error
    }
    // Returns without calling out.finish(), so a failed batch yields no staged result.
    if (failure) return std::move(*failure);

    if (ordinary) {
        // Read after the join, when no worker can still be adding to these counters.
        stats.send_wait_ns = send_stats.send_wait.load();
        stats.send_count = send_stats.send_count.load();
        stats.send_blocked = send_stats.send_blocked.load();
        if (options.switches.timing) write_to_standard_error(pipeline_timing_line(stats));
    } else if (spill) {
        outcome.spill_files = spill->files();
        outcome.spill_bytes = spill->bytes();
        if (engine.debug_log) engine.debug_log->write_line(spill_record(outcome.spill_files, outcome.spill_bytes));
        // The store goes away here, after its totals are read and before the output is finished.
        // The consumer still holds a pointer to it, so it must not run again.
        spill.reset();
    }
    QW_TRY_ASSIGN(StagedBatch finished, out.finish());
    outcome.bytes = finished.bytes;
    if (ordinary) {
        stats.bytes = finished.bytes;
        if (engine.perf_log) {
            const double total_ms = std::chrono::duration<double, std::milli>(ManyClock::now() - started).count();
            pipeline_stats_report(*engine.perf_log, stats, total_ms);
        }
        outcome.stats = stats;
    }
    // Moves `finished`, so its byte count has to be read before this point. Each successful return
    // passes through here, which lets the callers below dereference `staged` without a check.
    outcome.staged.emplace(std::move(finished));
    return outcome;
}

core::Result<StagedBatch, EngineError> render_batch_to_staged_file_parallel(const EngineState& engine,
                                                                            const std::vector<std::string>& html,
                                                                            std::string_view css,
                                                                            const std::string& output_path,
                                                                            const RenderManySwitches& switches) {
    // The staged output is opened first, so a bad path is reported before any style or document
    // work starts.
    QW_TRY_ASSIGN(StagedBatchWriter out, StagedBatchWriter::open(output_path));
    QW_TRY_ASSIGN(RenderManyOutcome outcome, render_many_pipeline(engine, html, css, out, {switches, false}));
    return std::move(*outcome.staged);
}

core::Result<StagedBatchWithPageData, EngineError> render_batch_to_staged_file_parallel_with_page_data(
    const EngineState& engine, const std::vector<std::string>& html, std::string_view css,
    const std::string& output_path, const RenderManySwitches& switches) {
    QW_TRY_ASSIGN(StagedBatchWriter out, StagedBatchWriter::open(output_path));
    QW_TRY_ASSIGN(RenderManyOutcome outcome, render_many_pipeline(engine, html, css, out, {switches, true}));
    StagedBatch& staged = *outcome.staged;
    // The page data holds one slot per input document, in input order.
    return StagedBatchWithPageData{staged.bytes, std::move(staged.file), std::move(outcome.page_data)};
}

}  // namespace quirewell::engine
