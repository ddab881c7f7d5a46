#include <QCoreApplication>

#include <gtest/gtest.h>

// The manager relays queued signals of the handler's runs and processes
// events itself: the tests need an application object.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
