#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Runs the app unit tests under a QGuiApplication on the offscreen platform with the Material
// style, so no display is needed.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    // Qt warns on every start without a runtime directory.
    QTemporaryDir runtime_dir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", runtime_dir.path().toLocal8Bit());
    }
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
