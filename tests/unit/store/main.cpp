#include <QCoreApplication>

#include <gtest/gtest.h>

// Qt loads the SQLite driver plugin only with an application object.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
