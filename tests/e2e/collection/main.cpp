#include <QCoreApplication>

#include <gtest/gtest.h>

// The worker's signals reach a receiver on another thread through this
// thread's event loop, as they reach the handler in the application.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
