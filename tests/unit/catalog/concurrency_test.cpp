#include "catalogtestsupport.h"

#include <mutex>
#include <thread>

namespace vorna::catalog::test {
namespace {

using Concurrency = BackendTest;

// Two connections, each in its own thread, write and read the same catalogue
// in turns that overlap. On SQLite the busy time-out and the write-ahead log
// keep either from seeing "database is locked"; on PostgreSQL both writers
// need the same month's partitions at once.
TEST_P(Concurrency, TwoThreadsReadWhileTheOtherWrites) {
    open();  // made once, before the threads race to migrate it
    constexpr int PUTS = 60;
    std::mutex mutex;
    std::vector<std::string> failures;

    const auto work = [&](const QString& prefix) {
        try {
            auto catalog = open_catalog_for();
            for (int i = 0; i < PUTS; ++i) {
                const QString path = prefix + QString::number(i);
                catalog->put(full_record(path));
                if (!catalog->find(path)) {
                    throw CatalogError("own record missing: " + path.toStdString());
                }
                catalog->records();
                catalog->states();
                catalog->count();
            }
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex);
            failures.push_back(e.what());
        }
    };
    std::thread first(work, QStringLiteral("/first/"));
    std::thread second(work, QStringLiteral("/second/"));
    first.join();
    second.join();

    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_EQ(open()->count(), 2 * PUTS);
}

INSTANTIATE_TEST_SUITE_P(, Concurrency, ::vorna::test::BOTH_CATALOGS, ::vorna::test::catalog_name);

}  // namespace
}  // namespace vorna::catalog::test
