#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The worker's signals cross threads; the tests take them in this event loop.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
