#include <QCoreApplication>

#include <gtest/gtest.h>

// The handler's runs report through queued signals: the tests need an
// application object whose event loop they spin while waiting.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
