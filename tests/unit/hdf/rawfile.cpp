/*
 * Gives tests direct HDF5 access to a file, bypassing HDFFile, so they can inspect or plant
 * attributes, groups and data sets as other writers would. Each RawFile holds one file id opened
 * in the chosen mode and closed by its destructor; ids made inside its methods are checked with
 * must and released by Id at scope end. Attribute writers replace an attribute of the same name,
 * and readers convert any string attribute to variable-length UTF-8 texts.
 */
#include "rawfile.h"

#include <hdf5.h>

#include <stdexcept>

namespace vorna::test {
namespace {

// HDF5 calls report failure with a negative id; this turns that into a runtime_error naming the
// call and otherwise passes the id through.
hid_t must(hid_t id, const char* what) {
    if (id < 0) {
        throw std::runtime_error(std::string("raw HDF5 call failed: ") + what);
    }
    return id;
}

// Closes one id of any kind when the scope ends.
struct Id {
    hid_t id;
    // A failed call throws here, so a constructed Id always holds an id to release.
    explicit Id(hid_t value, const char* what) : id(must(value, what)) {}
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    // H5Idec_ref releases an id of any kind, so one wrapper serves types, spaces, attributes,
    // groups, data sets and property lists.
    ~Id() { H5Idec_ref(id); }
};

// The caller owns the returned type and must release it, as the callers here do by wrapping it in
// Id.
hid_t vlen_utf8() {
    const hid_t type = must(H5Tcopy(H5T_C_S1), "H5Tcopy");
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    return type;
}

void write_attribute(hid_t file, const std::string& path, const char* name, hid_t type, hid_t space,
                     const void* data) {
    // An existing attribute is deleted first, since creating one under a taken name fails and the
    // new type or shape may differ.
    if (H5Aexists_by_name(file, path.c_str(), name, H5P_DEFAULT) > 0) {
        H5Adelete_by_name(file, path.c_str(), name, H5P_DEFAULT);
    }
    Id attribute(H5Acreate_by_name(file, path.c_str(), name, type, space, H5P_DEFAULT, H5P_DEFAULT,
                                   H5P_DEFAULT),
                 "H5Acreate_by_name");
    must(H5Awrite(attribute.id, type, data), "H5Awrite");
}

}  // namespace

RawFile::RawFile(const std::filesystem::path& path, Mode mode) {
    switch (mode) {
        case Mode::Create:
            // Truncation replaces any file already at the path.
            id_ =
                must(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), "H5Fcreate");
            break;
        case Mode::ReadWrite:
            id_ = must(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), "H5Fopen");
            break;
        case Mode::ReadOnly:
            id_ = must(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), "H5Fopen");
            break;
    }
}

RawFile::~RawFile() {
    H5Fclose(id_);
}

void RawFile::create_groups(const std::string& path) {
    Id lcpl(H5Pcreate(H5P_LINK_CREATE), "H5Pcreate");
    // Missing parent groups on the path are created too, so a nested path needs one call.
    H5Pset_create_intermediate_group(lcpl.id, 1);
    // The group id is held only so it is closed at scope end.
    Id group(H5Gcreate2(id_, path.c_str(), lcpl.id, H5P_DEFAULT, H5P_DEFAULT), "H5Gcreate2");
}

void RawFile::create_dataset_f64(const std::string& path, const std::vector<double>& values,
                                 bool chunked) {
    const hsize_t size = values.size();
    Id space(H5Screate_simple(1, &size, nullptr), "H5Screate_simple");
    Id dcpl(H5Pcreate(H5P_DATASET_CREATE), "H5Pcreate");
    // Chunks of 4 values with deflate level 6, so a reader must pass through the filter and across
    // chunk boundaries.
    if (chunked) {
        const hsize_t chunk = 4;
        H5Pset_chunk(dcpl.id, 1, &chunk);
        H5Pset_deflate(dcpl.id, 6);
    }
    Id dataset(
        H5Dcreate2(id_, path.c_str(), H5T_IEEE_F64LE, space.id, H5P_DEFAULT, dcpl.id, H5P_DEFAULT),
        "H5Dcreate2");
    must(H5Dwrite(dataset.id, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()),
         "H5Dwrite");
}

void RawFile::create_dataset_i64(const std::string& path, const std::vector<std::int64_t>& values,
                                 std::vector<std::uint64_t> dims) {
    // dims gives the shape apart from values, so multi-dimensional or zero-sized data sets can be
    // made; for a 2 × 3 shape values holds 6 entries in row order.
    const std::vector<hsize_t> extent(dims.begin(), dims.end());
    Id space(H5Screate_simple(static_cast<int>(extent.size()), extent.data(), nullptr),
             "H5Screate_simple");
    Id dataset(H5Dcreate2(id_, path.c_str(), H5T_STD_I64LE, space.id, H5P_DEFAULT, H5P_DEFAULT,
                          H5P_DEFAULT),
               "H5Dcreate2");
    // With no values the data set is created without a write.
    if (!values.empty()) {
        must(H5Dwrite(dataset.id, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()),
             "H5Dwrite");
    }
}

void RawFile::write_vlen_text(const std::string& path, const char* name, const QString& text) {
    Id type(vlen_utf8(), "text type");
    Id space(H5Screate(H5S_SCALAR), "H5Screate");
    // The UTF-8 bytes stay alive until write_attribute returns; HDF5 gets the address of the
    // pointer, since a variable-length string element is a char pointer.
    const QByteArray utf8 = text.toUtf8();
    const char* data = utf8.constData();
    write_attribute(id_, path, name, type.id, space.id, &data);
}

void RawFile::write_fixed_text(const std::string& path, const char* name, const std::string& text) {
    Id type(H5Tcopy(H5T_C_S1), "H5Tcopy");
    // The fixed size equals the text's byte count, with null padding and no terminator stored.
    H5Tset_size(type.id, text.size());
    H5Tset_strpad(type.id, H5T_STR_NULLPAD);
    Id space(H5Screate(H5S_SCALAR), "H5Screate");
    write_attribute(id_, path, name, type.id, space.id, text.data());
}

void RawFile::write_fixed_texts(const std::string& path, const char* name,
                                const std::vector<std::string>& texts, std::size_t size) {
    Id type(H5Tcopy(H5T_C_S1), "H5Tcopy");
    H5Tset_size(type.id, size);
    H5Tset_strpad(type.id, H5T_STR_NULLPAD);
    const hsize_t count = texts.size();
    Id space(H5Screate_simple(1, &count, nullptr), "H5Screate_simple");
    // One zero-filled buffer of count × size bytes; text i is copied at offset i × size, so
    // shorter texts stay null-padded.
    std::string data(texts.size() * size, '\0');
    for (std::size_t i = 0; i < texts.size(); ++i) {
        data.replace(i * size, texts[i].size(), texts[i]);
    }
    write_attribute(id_, path, name, type.id, space.id, data.data());
}

void RawFile::write_vlen_texts(const std::string& path, const char* name,
                               const QStringList& texts) {
    std::vector<QByteArray> utf8;
    std::vector<const char*> data;
    // All byte arrays are built before any pointer is taken, so growing utf8 cannot move bytes
    // that data already points at.
    for (const QString& text : texts) {
        utf8.push_back(text.toUtf8());
    }
    for (const QByteArray& bytes : utf8) {
        data.push_back(bytes.constData());
    }
    Id type(vlen_utf8(), "text type");
    const hsize_t count = data.size();
    Id space(H5Screate_simple(1, &count, nullptr), "H5Screate_simple");
    write_attribute(id_, path, name, type.id, space.id, data.data());
}

void RawFile::write_i32(const std::string& path, const char* name, std::int32_t value) {
    Id space(H5Screate(H5S_SCALAR), "H5Screate");
    // The same type serves as file and memory type, so the value's bytes are written as given.
    write_attribute(id_, path, name, H5T_STD_I32LE, space.id, &value);
}

void RawFile::write_f64(const std::string& path, const char* name, double value) {
    Id space(H5Screate(H5S_SCALAR), "H5Screate");
    write_attribute(id_, path, name, H5T_IEEE_F64LE, space.id, &value);
}

void RawFile::delete_attribute(const std::string& path, const char* name) {
    // Unlike write_attribute, this throws when the attribute is missing.
    must(H5Adelete_by_name(id_, path.c_str(), name, H5P_DEFAULT), "H5Adelete_by_name");
}

QString RawFile::read_text(const std::string& path, const char* name) const {
    const QStringList texts = read_texts(path, name);
    // Throws unless the attribute holds exactly one text; arrays need read_texts.
    if (texts.size() != 1) {
        throw std::runtime_error("expected one text");
    }
    return texts.front();
}

QStringList RawFile::read_texts(const std::string& path, const char* name) const {
    Id attribute(H5Aopen_by_name(id_, path.c_str(), name, H5P_DEFAULT, H5P_DEFAULT),
                 "H5Aopen_by_name");
    Id space(H5Aget_space(attribute.id), "H5Aget_space");
    const auto count = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space.id));
    // Reading with a variable-length UTF-8 memory type makes HDF5 convert fixed-length strings as
    // well, so both kinds written above read back the same way.
    Id type(vlen_utf8(), "text type");
    std::vector<char*> data(count, nullptr);
    must(H5Aread(attribute.id, type.id, data.data()), "H5Aread");
    QStringList texts;
    for (const char* text : data) {
        // A null element becomes an empty text.
        texts.append(QString::fromUtf8(text ? text : ""));
    }
    // Frees the strings HDF5 allocated for the read, after they were copied into QStrings.
    H5Dvlen_reclaim(type.id, space.id, H5P_DEFAULT, data.data());
    return texts;
}

bool RawFile::has_attribute(const std::string& path, const char* name) const {
    // A negative error result counts as absent.
    return H5Aexists_by_name(id_, path.c_str(), name, H5P_DEFAULT) > 0;
}

}  // namespace vorna::test
