#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Plain HDF5 C API access for the tests: files written and read the way
// another tool would, without the measurement file class.
namespace vorna::test {

class RawFile {
public:
    enum class Mode { Create, ReadWrite, ReadOnly };

    RawFile(const std::filesystem::path& path, Mode mode);
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    ~RawFile();

    // Groups along the path are created as needed.
    void create_groups(const std::string& path);
    void create_dataset_f64(const std::string& path, const std::vector<double>& values,
                            bool chunked);
    void create_dataset_i64(const std::string& path, const std::vector<std::int64_t>& values,
                            std::vector<std::uint64_t> dims);

    // Attributes on the object at path ("/" for the file).
    void write_vlen_text(const std::string& path, const char* name, const QString& text);
    void write_fixed_text(const std::string& path, const char* name, const std::string& text);
    void write_fixed_texts(const std::string& path, const char* name,
                           const std::vector<std::string>& texts, std::size_t size);
    void write_vlen_texts(const std::string& path, const char* name, const QStringList& texts);
    void write_i32(const std::string& path, const char* name, std::int32_t value);
    void write_f64(const std::string& path, const char* name, double value);
    void delete_attribute(const std::string& path, const char* name);

    // Variable-length text attributes, scalar or one-dimensional.
    QString read_text(const std::string& path, const char* name) const;
    QStringList read_texts(const std::string& path, const char* name) const;
    bool has_attribute(const std::string& path, const char* name) const;

private:
    std::int64_t id_ = -1;
};

}  // namespace vorna::test
