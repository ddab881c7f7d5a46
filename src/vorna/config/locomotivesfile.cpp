#include "locomotivesfile.h"

#include "vorna/common/runlog.h"

namespace vorna::config {

LocomotivesFile::LocomotivesFile(const std::filesystem::path& root_dir)
    : TomlFile(root_dir / "locomotives.toml") {
    open([this] {
        // An empty file (zero bytes), which people fill by hand.
        try {
            toml::write_file_atomically(file_path(), std::string());
        } catch (const toml::TomlFileError& e) {
            vorna::log::failure(QStringLiteral("Ошибка записи файла %1").arg(file_name()), e);
        }
        return toml::TomlDocument();
    });
}

}  // namespace vorna::config
