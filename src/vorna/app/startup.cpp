#include "startup.h"

#include "contextproperties.h"
#include "keyemitter.h"
#include "messagehandler.h"

#include <vorna/catalog/pgaddress.h>
#include <vorna/common/approot.h>
#include <vorna/common/runlog.h>
#include <vorna/config/analysisfile.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/link/sockettimeout.h>
#include <vorna/qmlmanagers/analysismanager.h>
#include <vorna/qmlmanagers/connectionmanager.h>
#include <vorna/qmlmanagers/datamanager.h>
#include <vorna/qmlmanagers/fleetmanager.h>
#include <vorna/qmlmanagers/historymanager.h>
#include <vorna/qmlmanagers/logmanager.h>
#include <vorna/qmlmanagers/plotmanager.h>
#include <vorna/qmlmanagers/settingsmanager.h>
#include <vorna/qmlmanagers/trendsmanager.h>
#include <vorna/store/catalogscan.h>
#include <vorna/store/catalogservice.h>

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>

namespace vorna::app {
namespace {

using vorna::config::ConfigFile;

QString path_text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

QString start_line(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto whole_seconds = floor<seconds>(now);
    const auto micros = duration_cast<microseconds>(now - whole_seconds).count();
    const std::time_t time = system_clock::to_time_t(whole_seconds);
    std::tm local{};
    localtime_r(&time, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%06lld", static_cast<long long>(micros));
    return QStringLiteral("%1 %2 %3")
        .arg(ConfigFile::APP_NAME, ConfigFile::APP_VERSION, QString::fromUtf8(text));
}

namespace {

// "--catalog URI" (or "--catalog=URI") names the catalogue instead of
// config.toml's `catalog`: a depot's workstation opens the fleet's.
void use_catalog_option(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString address;
        if (arguments[i] == QLatin1String("--catalog") && i + 1 < arguments.size()) {
            address = arguments[i + 1];
        } else if (arguments[i].startsWith(QLatin1String("--catalog="))) {
            address = arguments[i].mid(10);
        } else {
            continue;
        }
        vorna::store::set_catalog_address(address);
        break;
    }
    const QString address = vorna::store::catalog_address();
    if (!address.isEmpty()) {
        vorna::log::info(
            QStringLiteral("Каталог на сервере: %1").arg(vorna::catalog::masked_address(address)));
    }
}

}  // namespace

int start(int& argc, char** argv) {
    const QDateTime now = QDateTime::currentDateTime();
    vorna::log::open_run_log(std::filesystem::current_path() / "logs", now);
    vorna::config::create_settings_objects(vorna::application_root());
    vorna::link::set_socket_timeout(vorna::link::DEFAULT_SOCKET_TIMEOUT);

    qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
    qputenv("QT_VIRTUALKEYBOARD_LAYOUT_PATH", "qml/keyboradlayouts");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");

    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        vorna::log::error(QString::fromUtf8(e.what()));
        throw;
    } catch (...) {
        vorna::log::error(QStringLiteral("Unknown exception"));
        throw;
    }
}

int run(int& argc, char** argv) {
    vorna::log::info(start_line(std::chrono::system_clock::now()));

    // WebEngine must set up its shared GL context before the application exists.
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);

    const std::filesystem::path root = vorna::application_root();
    ConfigFile::APP_ROOT_PATH = path_text(root);
    use_catalog_option(QApplication::arguments());

    QApplication::setOrganizationName(ConfigFile::ORGANIZATION_NAME);
    QApplication::setOrganizationDomain(ConfigFile::ORGANIZATION_DOMAIN);
    QApplication::setApplicationName(ConfigFile::APP_NAME);
    QApplication::setApplicationVersion(ConfigFile::APP_VERSION);
    QApplication::setWindowIcon(QIcon(QStringLiteral("favicon.ico")));

    qInstallMessageHandler(qt_message_handler);
    QDir::addSearchPath(QStringLiteral("icon"), path_text(root / "resources" / "icons"));

    // Objects the QML sees are declared before the engine so that they
    // outlive it.
    // Declared first: the managers that use it go before it.
    std::unique_ptr<store::CatalogService> catalog_service;
    std::unique_ptr<managers::DataManager> data_manager;
    std::unique_ptr<managers::ConnectionManager> connection_manager;
    std::unique_ptr<managers::SettingsManager> settings_manager;
    std::unique_ptr<managers::HistoryManager> history_manager;
    std::unique_ptr<managers::PlotManager> plot_manager;
    std::unique_ptr<managers::LogManager> log_manager;
    std::unique_ptr<managers::AnalysisManager> analysis_manager;
    std::unique_ptr<managers::TrendsManager> trends_manager;
    std::unique_ptr<managers::FleetManager> fleet_manager;
    std::unique_ptr<KeyEmitter> key_emitter;
    QQmlApplicationEngine engine;
    QQmlContext& context = *engine.rootContext();
    set_fixed_context_properties(context, root);

    data_manager = std::make_unique<managers::DataManager>();
    connection_manager = std::make_unique<managers::ConnectionManager>(&app);
    settings_manager = std::make_unique<managers::SettingsManager>(&app);
    history_manager = std::make_unique<managers::HistoryManager>();
    plot_manager = std::make_unique<managers::PlotManager>();
    log_manager = std::make_unique<managers::LogManager>();
    analysis_manager = std::make_unique<managers::AnalysisManager>();
    trends_manager = std::make_unique<managers::TrendsManager>();
    fleet_manager = std::make_unique<managers::FleetManager>();
    // Every stored collection with its levels, kept in step on a thread of its own.
    catalog_service = std::make_unique<store::CatalogService>(
        root, [] { return config::config_file().data_path(); },
        [] { return config::analysis_file().settings(); });
    data_manager->set_catalog(catalog_service.get());
    connection_manager->set_catalog(catalog_service.get());
    trends_manager->set_catalog(catalog_service.get());
    fleet_manager->set_catalog(catalog_service.get());
    catalog_service->update();
    context.setContextProperty(QStringLiteral("dataManager"), data_manager.get());
    context.setContextProperty(QStringLiteral("plotManager"), plot_manager.get());
    context.setContextProperty(QStringLiteral("connectionManager"), connection_manager.get());
    context.setContextProperty(QStringLiteral("settingsManager"), settings_manager.get());
    context.setContextProperty(QStringLiteral("historyManager"), history_manager.get());
    context.setContextProperty(QStringLiteral("logManager"), log_manager.get());
    context.setContextProperty(QStringLiteral("analysisManager"), analysis_manager.get());
    context.setContextProperty(QStringLiteral("trendsManager"), trends_manager.get());
    context.setContextProperty(QStringLiteral("fleetManager"), fleet_manager.get());

    key_emitter = std::make_unique<KeyEmitter>();
    context.setContextProperty(QStringLiteral("keyEmitter"), key_emitter.get());

    engine.load(QUrl::fromLocalFile(path_text(root / "qml" / "Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        return -1;
    }
    return QApplication::exec();
}

}  // namespace vorna::app
