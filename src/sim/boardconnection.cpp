/*
 * Runs one client connection as a non-blocking state machine. read_available() appends received
 * bytes to the input buffer. advance() then repeats one step in a fixed order: take a pending
 * stop, send the running stream, send the queued reply, start a stream that the reply announced,
 * wait for a master, or take the next complete command. Every byte sent goes through
 * send_limited(), which enforces an armed cut fault. When work waits on time rather than on I/O,
 * advance() records wake_at_. The owning loop is expected to poll with events(), call
 * read_available() after POLLIN, then call advance().
 */
#include "boardconnection.h"

#include "framedescription.h"

#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vorna::sim {
namespace {

// Commands that arrive while a stream runs wait in the input; beyond this
// the board stops reading until it has caught up.
constexpr std::size_t INPUT_LIMIT = 4 * protocol::CONFIG_PACKET_SIZE;
// Real-time pacing sends about 5 ms of samples at a time; a stream that fell
// behind (or a fast one) catches up in chunks of up to 384 KiB.
constexpr std::uint64_t REALTIME_CHUNK_SAMPLES = SAMPLE_RATE / 200;
// Caps one chunk, so a stream that is far behind catches up over several chunks and calls.
constexpr std::uint64_t MAX_CHUNK_SAMPLES = 16384;
// Steps of one advance() before the loop polls again, so that reading and
// stopping are never starved by a long run of work.
constexpr int MAX_STEPS = 64;

// Elapsed time is truncated to whole microseconds before scaling, and negative time counts as
// zero. For example, 1 ms elapsed gives SAMPLE_RATE / 1000 samples.
std::uint64_t samples_due(std::chrono::nanoseconds elapsed) {
    const std::int64_t ns = std::max<std::int64_t>(0, elapsed.count());
    return static_cast<std::uint64_t>(ns / 1000) * SAMPLE_RATE / 1000000;
}

// This is the inverse of samples_due(): at the returned time, samples_due() yields at least
// `sample`, so a wake-up set from it finds that sample due.
std::chrono::nanoseconds time_of_sample(std::uint64_t sample) {
    // Rounded up, so that the sample is due when the time has come.
    return std::chrono::microseconds((sample * 1000000 + SAMPLE_RATE - 1) / SAMPLE_RATE);
}

}  // namespace

// The settings, protocol and signal are held by reference and must outlive the connection. `group`
// may be null, and every use checks for that.
BoardConnection::BoardConnection(int fd, const BoardSettings& settings, BoardProtocol& protocol,
                                 SignalGenerator& signal, BoardGroup* group, Log log)
    : fd_(fd),
      settings_(settings),
      protocol_(protocol),
      signal_(signal),
      group_(group),
      log_(std::move(log)) {
    // read_available() never lets in_ grow past INPUT_LIMIT, so this single reservation covers the
    // buffer's whole life.
    in_.reserve(INPUT_LIMIT);
}

BoardConnection::~BoardConnection() {
    close();
}

// While stalled, POLLIN stays on so that input keeps being drained and discarded, and POLLOUT
// stays off because nothing more is sent. A full input buffer stops reading until advance()
// consumes a command.
short BoardConnection::events() const {
    if (!open()) {
        return 0;
    }
    short wanted = 0;
    if (stalled_ || in_.size() < INPUT_LIMIT) {
        wanted |= POLLIN;
    }
    if (write_blocked_ && !stalled_) {
        wanted |= POLLOUT;
    }
    return wanted;
}

void BoardConnection::log(const std::string& text) const {
    if (log_) {
        log_(text);
    }
}

void BoardConnection::close() {
    if (fd_ < 0) {
        return;
    }
    // Unread input would turn the close into a reset, and the client would
    // see a transport error instead of the end of the connection.
    std::uint8_t scratch[4096];
    // The drain is bounded to 64 reads of 4096 bytes, so a client that keeps sending cannot hold
    // up the close.
    for (int i = 0; i < 64 && ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd_);
    // A negative descriptor marks the connection closed: open() turns false, and a second close()
    // does nothing.
    fd_ = -1;
}

void BoardConnection::read_available() {
    std::uint8_t buffer[8192];
    // At most 16 reads per call, each bounded by the room left in the input buffer.
    for (int i = 0; i < 16 && open(); ++i) {
        const std::size_t room =
            stalled_ ? sizeof buffer : std::min(sizeof buffer, INPUT_LIMIT - in_.size());
        // The input is full; events() stops asking for POLLIN until a command is taken.
        if (room == 0) {
            return;
        }
        const ssize_t n = ::recv(fd_, buffer, room, MSG_DONTWAIT);
        if (n == 0) {
            log("client closed the connection");
            close();
            return;
        }
        if (n < 0) {
            // EINTR is handled like EAGAIN: the round ends, and the next poll retries.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return;
            }
            log(std::string("connection failed: ") + std::strerror(errno));
            close();
            return;
        }
        if (!stalled_) {
            in_.insert(in_.end(), buffer, buffer + n);
        }
    }
}

// wake_at_ and write_blocked_ are cleared up front because every send and wait step below sets
// them afresh.
void BoardConnection::advance(Clock::time_point now) {
    wake_at_.reset();
    write_blocked_ = false;
    for (int step = 0; step < MAX_STEPS; ++step) {
        if (!open() || stalled_) {
            return;
        }
        // A stop is taken while a stream runs or a slave waits; other
        // commands wait for the collection to end.
        if ((stream_ || slave_) && out_.empty() && stop_requested()) {
            take_command(now);
            continue;
        }
        // A stream goes first: a reply queued meanwhile (the stop's) follows it.
        if (!send_stream(now) || !send_reply(now)) {
            return;
        }
        // The reply that announced the collection has been sent in full; only now do the samples
        // begin.
        if (after_reply_) {
            begin_stream(*after_reply_, now);
            after_reply_.reset();
            continue;
        }
        if (slave_) {
            if (!wait_for_master(now)) {
                return;
            }
            continue;  // started (its reply is due) or dropped
        }
        // Returns false when no complete command is buffered; the loop then waits for input.
        if (!take_command(now)) {
            return;
        }
    }
    // All MAX_STEPS steps ran and work may remain; a wake time of now makes the loop come straight
    // back after polling.
    wake_at_ = now;  // more to do: come back after a look at the descriptors
}

bool BoardConnection::stop_requested() const {
    // The check waits for a whole frame, not just the three bytes classify() needs, so
    // take_command() can consume the stop at once.
    return in_.size() >= protocol::FRAME_SIZE && BoardProtocol::classify(in_) == CommandKind::STOP;
}

bool BoardConnection::take_command(Clock::time_point now) {
    // Three bytes are enough to classify a command and learn its size. A config write needs
    // CONFIG_PACKET_SIZE bytes, anything else FRAME_SIZE.
    if (in_.size() < 3) {
        return false;
    }
    const std::size_t size = BoardProtocol::command_size(in_);
    if (in_.size() < size) {
        return false;
    }
    const protocol::ByteView command(in_.data(), size);
    log("received " + describe_command(command));
    Reaction reaction = protocol_.handle(command);
    // Error frames begin with 'E', 'R', and the code is in the third byte.
    if (reaction.reply.size() >= 3 && reaction.reply[0] == 'E' && reaction.reply[1] == 'R') {
        log("answered with error frame " + std::to_string(reaction.reply[2]));
    }
    // The command is erased only after handle(), because `command` is a view into in_.
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(size));
    take_reaction(std::move(reaction), now);
    return true;
}

void BoardConnection::take_reaction(Reaction reaction, Clock::time_point now) {
    // A stop ends a running stream at the next sample boundary and drops a slave's wait.
    if (reaction.stop_stream && (stream_ || slave_)) {
        log("collection stopped");
        wind_down_stream();
        slave_.reset();
    }
    // A slave notes the group's master count at the time of its command; only a later master
    // command raises the count past it. It sends no reply now, and it gives up at the deadline.
    if (reaction.collection && waits_for_master(*reaction.collection)) {
        const std::uint64_t masters = group_ != nullptr ? group_->master_count() : 0;
        slave_ = SlaveWait{*reaction.collection, masters, now + settings_.slave_wait};
        log("slave waits for a master command");
        return;
    }
    if (!reaction.reply.empty()) {
        begin_reply(std::move(reaction.reply), reaction.kind);
    }
    // After the reply, the stream starts. A master command raises the group count, which wakes the
    // other boards so their slaves can start.
    if (reaction.collection) {
        after_reply_ = reaction.collection;
        if (reaction.collection->master_mode && group_ != nullptr) {
            group_->master_started();
        }
    }
}

// Replaces any previous reply, resets the piece state and arms the cut fault configured for this
// command kind.
void BoardConnection::begin_reply(protocol::Bytes reply, CommandKind kind) {
    out_ = std::move(reply);
    out_pos_ = 0;
    piece_end_ = 0;
    next_piece_at_.reset();
    reply_cut_ = Cut{protocol_.faults().cut_for(kind), 0};
}

// Under a pieces fault, the reply goes out in pieces of pieces->size bytes (at least 1), with a
// delay between pieces. For example, 100 bytes with size 30 end their pieces at 30, 60, 90 and
// 100.
bool BoardConnection::send_reply(Clock::time_point now) {
    if (out_pos_ >= out_.size()) {
        return true;
    }
    if (next_piece_at_) {
        if (now < *next_piece_at_) {
            wake_at_ = next_piece_at_;
            return false;
        }
        next_piece_at_.reset();
    }
    const std::optional<PiecesFault>& pieces = settings_.faults.pieces;
    std::size_t limit = out_.size();
    if (pieces) {
        if (piece_end_ <= out_pos_) {
            piece_end_ = std::min(out_pos_ + std::max<std::size_t>(1, pieces->size), out_.size());
        }
        limit = piece_end_;
    }
    out_pos_ += send_limited(out_.data() + out_pos_, limit - out_pos_, reply_cut_);
    // A partial send, a close or a stall leaves the rest of the reply for a later call.
    if (!open() || stalled_ || out_pos_ < limit) {
        return false;
    }
    // This is reached only under a pieces fault, because without one limit equals the reply size,
    // so `pieces` is set here.
    if (out_pos_ < out_.size()) {
        next_piece_at_ = now + pieces->delay;
        wake_at_ = next_piece_at_;
        return false;
    }
    // An empty out_ lets advance() take a stop again.
    out_.clear();
    out_pos_ = 0;
    reply_cut_ = Cut{};
    return true;
}

void BoardConnection::begin_stream(const CollectionRequest& request, Clock::time_point now) {
    // The stream carries 2^power samples; a power of 10 gives 1024. The chunk buffer is sized once
    // for the largest chunk, and the generator is restarted for each stream.
    stream_ = Stream{std::uint64_t{1} << request.power, 0, 0, 0, now};
    signal_.restart();
    chunk_.resize(MAX_CHUNK_SAMPLES * SignalGenerator::PACKET_SIZE);
    stream_cut_ = Cut{protocol_.faults().cut_for(std::nullopt), 0};
    log("streaming " + std::to_string(stream_->total) + " samples" +
        (settings_.fast ? " as fast as possible" : " in real time"));
}

bool BoardConnection::send_stream(Clock::time_point now) {
    if (!stream_) {
        return true;
    }
    Stream& s = *stream_;
    // At most 16 chunks per call; if the stream has not ended by then, the wake time is set to
    // now.
    for (int chunk = 0; chunk < 16; ++chunk) {
        if (s.chunk_pos == s.chunk_len) {
            if (s.generated == s.total) {
                log("stream complete");
                stream_.reset();
                stream_cut_ = Cut{};
                return true;
            }
            const std::uint64_t left = s.total - s.generated;
            // In fast mode every sample is due at once; in real time, only those due since the
            // start, capped at the total.
            const std::uint64_t due =
                settings_.fast ? s.total : std::min(s.total, samples_due(now - s.start));
            // Real time waits until at least a 5 ms chunk, or the remainder, is due. Example: with
            // nothing generated, the first chunk goes out once REALTIME_CHUNK_SAMPLES are due, and
            // the wake time is set to that sample's time.
            const std::uint64_t least = settings_.fast ? 1 : std::min(REALTIME_CHUNK_SAMPLES, left);
            if (due < s.generated + least) {
                wake_at_ = s.start + time_of_sample(s.generated + least);
                return false;
            }
            const std::uint64_t count = std::min(due - s.generated, MAX_CHUNK_SAMPLES);
            s.chunk_len = static_cast<std::size_t>(count) * SignalGenerator::PACKET_SIZE;
            s.chunk_pos = 0;
            signal_.generate(std::span(chunk_.data(), s.chunk_len));
            s.generated += count;
        }
        s.chunk_pos +=
            send_limited(chunk_.data() + s.chunk_pos, s.chunk_len - s.chunk_pos, stream_cut_);
        // A partial send keeps chunk_pos, and the same chunk resumes on the next call.
        if (!open() || stalled_ || s.chunk_pos < s.chunk_len) {
            return false;
        }
    }
    wake_at_ = now;
    return false;
}

void BoardConnection::wind_down_stream() {
    if (!stream_) {
        return;
    }
    Stream& s = *stream_;
    // The sample instant under way is finished so the client stays aligned.
    const std::size_t packet = SignalGenerator::PACKET_SIZE;
    // chunk_pos is rounded up to a packet boundary. With, say, 40-byte packets and 100 bytes sent,
    // chunk_len becomes 120; if the boundary is reached exactly, the chunk ends where it stands.
    s.chunk_len = std::min(s.chunk_len, (s.chunk_pos + packet - 1) / packet * packet);
    // With total equal to generated, send_stream() ends the stream once the trimmed chunk is sent.
    s.total = s.generated;
}

bool BoardConnection::wait_for_master(Clock::time_point now) {
    // A master command was taken after this slave's command. The reply is built now, so its time
    // stamp is the start time, and the stream follows that reply.
    if (group_ != nullptr && group_->master_count() > slave_->master_count) {
        const CollectionRequest request = slave_->request;
        slave_.reset();
        log("master started: slave starts");
        begin_reply(protocol_.collection_reply(request), CommandKind::SAMPLES);
        after_reply_ = request;
        return true;
    }
    // At the deadline the collection is dropped with no reply at all.
    if (now >= slave_->deadline) {
        log("no master command in time: slave collection dropped");
        slave_.reset();
        return true;
    }
    // master_started() listeners can wake the loop before this deadline.
    wake_at_ = slave_->deadline;
    return false;
}

// An armed cut caps the bytes at after_bytes. For example, with 80 bytes already sent, a limit of
// 100 and 50 bytes offered, only 20 are sent, and then the cut is applied.
std::size_t BoardConnection::send_limited(const std::uint8_t* data, std::size_t size, Cut& cut) {
    if (cut.fault) {
        if (cut.sent >= cut.fault->after_bytes) {
            apply_cut(cut);
            return 0;
        }
        size = std::min(size, cut.fault->after_bytes - cut.sent);
    }
    if (size == 0) {
        return 0;
    }
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE, so the failure arrives as
    // an error.
    const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            write_blocked_ = true;
            return 0;
        }
        log(std::string("connection failed: ") + std::strerror(errno));
        close();
        return 0;
    }
    const auto sent = static_cast<std::size_t>(n);
    // A short send means the socket buffer is full, so events() asks for POLLOUT.
    if (sent < size) {
        write_blocked_ = true;
    }
    if (cut.fault) {
        cut.sent += sent;
        if (cut.sent >= cut.fault->after_bytes) {
            apply_cut(cut);
        }
    }
    return sent;
}

void BoardConnection::apply_cut(Cut& cut) {
    const CutFault fault = *cut.fault;
    // Resetting the fault makes the cut act only once.
    cut.fault.reset();
    const std::string what = fault.reply
                                 ? std::string("the reply to ") + command_kind_name(*fault.reply)
                                 : std::string("the sample stream");
    if (fault.action == CutAction::DISCONNECT) {
        log("fault: disconnecting after " + std::to_string(cut.sent) + " bytes of " + what);
        close();
    } else {
        log("fault: stalling after " + std::to_string(cut.sent) + " bytes of " + what);
        // Nothing in this class clears stalled_. The connection stays silent until it is closed,
        // and it still drains its input.
        stalled_ = true;
        write_blocked_ = false;
    }
}

}  // namespace vorna::sim
