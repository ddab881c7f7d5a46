// Collections from a board played byte by byte by a scripted server, so that
// the collection time (and with it the file name) and every count are fixed.

#include "collectiontestsupport.h"
#include "scriptedserver.h"

#include <vorna/protocol/structs.h>

namespace vorna::collection::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int POWER = 10;
constexpr std::size_t SAMPLES = std::size_t{1} << POWER;
const QDateTime COLLECTION_TIME(QDate(2024, 3, 5), QTime(14, 7, 33));
const std::array<int, 8> DC_GAIN = {1, 3, 1, 2, 255, 1, 7, 1};

// The board's reply to the data command: its clock 2024-03-05 14:07:33.
Bytes collection_reply() {
    protocol::GetSamplesReply reply;
    reply.dt_bitstruct.dt_list = {2, 4, 0, 3, 0, 5, 0, 2, 0, 7, 3, 3};  // 02 p.m.
    reply.meridiem = 0x40;
    reply.number_of_samples_power = POWER;
    reply.asynchronous = true;
    return protocol::encode(protocol::get_samples_reply_struct, reply);
}

// Counts over the whole 24-bit range, both full-scale values among them.
// Channel 0 carries the tachometer: its marker is set on the last four samples.
Bytes stream() {
    Bytes bytes(24 * SAMPLES);
    for (std::size_t s = 0; s < SAMPLES; ++s) {
        for (std::size_t k = 0; k < 8; ++k) {
            std::uint32_t bits = static_cast<std::uint32_t>((s * 2654435761U) + k * 0x9E3779U);
            if (s == 1) {
                bits = 0x7FFFFF;
            } else if (s == 2) {
                bits = 0x800000;
            }
            if (k == 0) {
                bits = (bits & ~1U) | (s >= SAMPLES - 4 ? 1U : 0U);
            }
            std::uint8_t* p = &bytes[24 * s + 3 * k];
            p[0] = static_cast<std::uint8_t>(bits >> 16);
            p[1] = static_cast<std::uint8_t>(bits >> 8);
            p[2] = static_cast<std::uint8_t>(bits);
        }
    }
    return bytes;
}

class ScriptedCollection : public CollectionTest {
protected:
    // A link as a check leaves it: connected, with a fault-free self-test and
    // the configuration's gains, talking to a server that answers one data
    // command with the reply and the stream above.
    link::TavroSocket& scripted_link(bool with_configuration = true) {
        server_.receive(250).send(collection_reply()).send(stream(), {5000, 20000}).hold().start();
        auto link = std::make_unique<link::TavroSocket>(QStringLiteral("127.0.0.1"), server_.port(),
                                                        instant_pacing());
        link->connect();
        state_ = link::BoardState{};
        state_.test_information = link::TestResponse{};
        if (with_configuration) {
            protocol::ConfigRecord configuration = protocol::zero_config_record();
            for (int k = 0; k < 8; ++k) {
                configuration.channel_array[k].dc_gain = DC_GAIN[k];
            }
            state_.configuration = configuration;
        }
        links_.push_back(std::move(link));
        return *links_.back();
    }

    // The scripted board was never checked: its state is the one made up above.
    acquisition::BoardStates states_for(const acquisition::BoardLinks&) override {
        return {state_, link::BoardState{}};
    }

    // Ends the link and the script; the one command the board received.
    Bytes command() {
        links_.back()->disconnect();
        EXPECT_EQ(server_.failure(), "");
        const auto& received = server_.received();
        return received.empty() ? Bytes{} : received.front();
    }

    vorna::test::ScriptedServer server_;
    link::BoardState state_;
};

const std::string NAME = "2ТЭ116_0457_20240305_140733.h5";

TEST_F(ScriptedCollection, ReplacesEarlierFilesOfTheSameNameOnlyOnceComplete) {
    const std::filesystem::path drive = root_ / "drive";
    std::filesystem::create_directories(drive);
    configure(0, QString::fromStdString(drive.string()));
    write_bytes(data_folder() / NAME, "earlier");
    write_bytes(drive / NAME, "earlier");
    link::TavroSocket& link = scripted_link();

    // While the samples are written the folder shows the earlier file, intact,
    // and the new one only under a name that no "*.h5" listing matches.
    std::vector<std::string> while_saving;
    std::vector<std::string> temporary_while_saving;
    std::string earlier_while_saving;
    const RunResult result = run({&link, nullptr}, POWER, train_info(), [&](int percent) {
        if (percent > 50 && while_saving.empty()) {
            while_saving = entries(data_folder());
            earlier_while_saving = read_bytes(data_folder() / NAME);
        }
    });

    ASSERT_TRUE(result.successful);
    EXPECT_EQ(while_saving, (std::vector<std::string>{"." + NAME + ".partial", NAME}));
    EXPECT_EQ(earlier_while_saving, "earlier");
    // The raw stream's file has no name at any time.
    EXPECT_TRUE(temporary_while_saving.empty());
    EXPECT_EQ(entries(data_folder()), std::vector<std::string>{NAME});
    EXPECT_EQ(entries(drive), std::vector<std::string>{NAME});
    EXPECT_EQ(read_bytes(drive / NAME), read_bytes(data_folder() / NAME));

    hdf::HDFFile file = hdf::HDFFile::open_file_read_only(data_folder() / NAME);
    EXPECT_EQ(file.date_time(), COLLECTION_TIME);
    EXPECT_EQ(file.get_unit_datetime("A"), COLLECTION_TIME);
    expect_values(file, QStringLiteral("A"), stream(), DC_GAIN, COEFFICIENTS[0]);
    ASSERT_TRUE(file.get_tachometer_dataset(0));
    EXPECT_EQ(file.get_tachometer_dataset(0)->rows(),
              (std::vector<hdf::TachometerRow>{{SAMPLES - 4, 4}}));

    // A lone board: N, not synchronised, neither master nor slave.
    const Bytes sent = command();
    ASSERT_EQ(sent.size(), 250U);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 7), (Bytes{0xAB, 0x05, POWER, 0, 0, 0, 0}));
}

TEST_F(ScriptedCollection, SavingFailureRemovesOnlyItsOwnFile) {
    write_bytes(data_folder() / NAME, "earlier");
    link::TavroSocket& link = scripted_link(/*with_configuration=*/false);

    const RunResult result = run({&link, nullptr}, POWER);

    EXPECT_FALSE(result.successful);
    EXPECT_EQ(result.emitted.events.back(), "complete:error");
    EXPECT_EQ(result.emitted.events.end()[-2], "file_error");
    EXPECT_TRUE(logged("ERROR", QStringLiteral("Ошибка сохранения файла\n")));
    EXPECT_EQ(entries(data_folder()), std::vector<std::string>{NAME});
    EXPECT_EQ(read_bytes(data_folder() / NAME), "earlier");
    command();
}

TEST_F(ScriptedCollection, TypedTextsThatNameOtherFoldersStayInTheDataFolder) {
    link::TavroSocket& link = scripted_link();
    const std::vector<std::string> root_before = entries(root_);

    const RunResult result = run({&link, nullptr}, POWER,
                                 train_info(QStringLiteral("../../ТЭ"), QStringLiteral("a/b\\c")));

    ASSERT_TRUE(result.successful);
    const std::string name = "_._.._ТЭ_a_b_c_20240305_140733.h5";
    EXPECT_EQ(entries(data_folder()), std::vector<std::string>{name});
    EXPECT_EQ(entries(save_path_), std::vector<std::string>{"Данные"});
    EXPECT_EQ(entries(root_), root_before);
    hdf::HDFFile file = hdf::HDFFile::open_file_read_only(data_folder() / name);
    EXPECT_EQ(file.train_type(), QStringLiteral("../../ТЭ"));
    EXPECT_EQ(file.train_serial(), QStringLiteral("a/b\\c"));
    command();
}

}  // namespace
}  // namespace vorna::collection::test
