/*
 * Runs in the helper process: serve_requests sends a framed GREETING, then loops reading one
 * framed request, decoding it, passing it to handle_request and writing back the framed reply.
 * handle_request opens the file read-only and either walks every object (verify) or reads the
 * summary, and for levels runs the analysis after closing the file; any std::exception becomes the
 * reply's error. serve_requests returns 0 when the input ends before a prefix and 1 on an
 * oversized frame, short payload, undecodable request or failed write.
 */
#include "probeserver.h"

#include "helperprocess.h"

#include <vorna/hdf/hdffile.h>

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vorna::probe {
namespace {

using hdf::HDF5Error;
using hdf::HDFFile;

// Reads interrupted by a signal are retried; end of input or any other error gives false, also
// when it comes partway through.
bool read_exact(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// EINTR is retried, and a write that sends nothing loops again rather than failing.
bool write_all(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t sent =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (sent > 0) {
            done += sent;
        } else if (sent < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Runs one read; the library's refusal of one object does not stop the walk,
// because only a crash is at stake here: the application meets the same
// refusal as an ordinary error when it reads the object itself.
template <typename Read>
void attempt(Read read) {
    try {
        read();
    } catch (const HDF5Error&) {
    }
}

// Reads in pieces of 65,536 floats so memory stays bounded whatever the dataset size; a
// 100,000-sample dataset takes two reads when each call returns as many samples as fit or remain.
// A read returning 0 ends the loop so it cannot spin.
void read_samples(const hdf::VibrationDataset& dataset) {
    std::vector<float> piece(std::size_t{1} << 16);
    for (std::int64_t at = 0; at < dataset.size();) {
        const std::size_t read = dataset.read_range_into(at, piece);
        if (read == 0) {
            break;
        }
        at += static_cast<std::int64_t>(read);
    }
}

// Every object the file offers through HDFFile, whole: what the plot view,
// the table, the report and `vorna-cli info` may read from it.
void read_every_object(const HDFFile& file) {
    // Only HDF5Error is swallowed by attempt(); any other exception leaves the walk and reaches
    // handle_request's catch.
    attempt([&] { (void)hdf::FileSummary::read(file); });
    QStringList units;
    attempt([&] { units = file.available_units(); });
    // Names from the fixed unit list are added to those the file reports, so units missing from
    // the listing are still probed; duplicates are skipped.
    for (const std::string_view name : HDFFile::unit_indices) {
        const QString unit = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        if (!units.contains(unit)) {
            units.append(unit);
        }
    }
    for (const QString& unit : units) {
        attempt([&] { (void)file.has_unit(unit); });
        attempt([&] { (void)file.get_unit_name(unit); });
        attempt([&] { (void)file.get_unit_datetime(unit); });
        // Every sensor index is tried for every unit, whether or not has_sensor reports it, each
        // call in its own attempt so one refusal does not skip the rest.
        for (int sensor = 0; sensor < static_cast<int>(HDFFile::sensor_indices.size()); ++sensor) {
            attempt([&] { (void)file.has_sensor(unit, sensor); });
            attempt([&] { (void)file.get_sensor_sample_rate(unit, sensor); });
            attempt([&] {
                if (const auto dataset = file.get_vibration_dataset(unit, sensor)) {
                    read_samples(*dataset);
                }
            });
        }
    }
    std::vector<int> tachometers;
    attempt([&] { tachometers = file.available_tachometers(); });
    // Tachometers are probed over every index of tachometer_names, in the same
    // one-call-per-attempt way.
    for (int index = 0; index < static_cast<int>(HDFFile::tachometer_names.size()); ++index) {
        attempt([&] { (void)file.get_tachometer_path(index); });
        attempt([&] { (void)file.get_tachometer_name(index); });
        attempt([&] { (void)file.get_tachometer_sample_rate(index); });
        attempt([&] {
            if (const auto dataset = file.get_tachometer_dataset(index)) {
                (void)dataset->rows();
            }
        });
        attempt([&] { (void)file.get_tachometer_start_array(index); });
    }
}

}  // namespace

Reply handle_request(const Request& request) {
    Reply reply;
    try {
        HDFFile file =
            HDFFile::open_file_read_only(std::filesystem::path(request.path.toStdString()));
        if (request.kind == RequestKind::verify) {
            read_every_object(file);
        } else {
            reply.summary = hdf::FileSummary::read(file);
        }
        file.close();
        // analyze_file is given the path, not the open file, and runs after close(); an exception
        // from it becomes the error too, carrying the analysis's reason.
        if (request.kind == RequestKind::levels) {
            reply.levels = analysis::analyze_file(std::filesystem::path(request.path.toStdString()),
                                                  request.settings);
        }
    } catch (const std::exception& error) {
        // Summary and levels are cleared so the reply encodes as an error alone.
        reply.summary.reset();
        reply.levels.reset();
        reply.error = QString::fromUtf8(error.what());
    }
    return reply;
}

// before_request sees each decoded request just before it is handled. A prefix above
// MAX_FRAME_SIZE, such as one announcing 2 MiB, returns 1 before any buffer is allocated.
int serve_requests(int in, int out, const std::function<void(const Request&)>& before_request) {
    if (!write_all(out, frame(HelperProcess::GREETING))) {
        return 1;
    }
    for (;;) {
        std::array<unsigned char, 4> prefix{};
        if (!read_exact(in, reinterpret_cast<char*>(prefix.data()), prefix.size())) {
            return 0;
        }
        const std::uint32_t size = frame_payload_size(prefix);
        if (size > MAX_FRAME_SIZE) {
            return 1;
        }
        QByteArray payload(static_cast<qsizetype>(size), Qt::Uninitialized);
        if (!read_exact(in, payload.data(), size)) {
            return 1;
        }
        const std::optional<Request> request = decode_request(payload);
        if (!request) {
            return 1;
        }
        if (before_request) {
            before_request(*request);
        }
        if (!write_all(out, frame(encode_reply(handle_request(*request))))) {
            return 1;
        }
    }
}

}  // namespace vorna::probe
