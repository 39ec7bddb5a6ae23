/*
 * Checks how one clip record passes between memory, its History row, its JSON form and the
 * pasteboard. The helpers column, setColumn and rowCount reach the table by SQL and go round the
 * record, so they show what a save really wrote and can change a row behind a record's back. The
 * database comes from an environment shared by all tests of the program, and the fixture empties
 * the table and the content folder before each of its tests. The JSON and pasteboard tests need
 * neither and run without the fixture.
 */
#include "core/ClipText.h"
#include "core/DeviceInfo.h"
#include "core/Hash.h"
#include "store/db/DBFetcher.h"
#include "store/history/HistoryModel.h"
#include "store/history/PasteboardRepresentation.h"
#include "store/paths/PathHelper.h"
#include "tests/support/StoreTestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// All records here share this hash, so a test has at most one row in each category. The content
// file is named after it too.
const std::string kHash = "0123456789abcdef0123456789abcdef";

// Registered while statics are initialised, before any test runs. GoogleTest owns the object and
// deletes it, so nothing else may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::ClipDatabaseEnvironment);

// Sets only what these tests need for a row; all other fields keep the values of a new record,
// such as a null time.
HistoryModel clip(const std::string& category = kCategoryHistory) {
    HistoryModel record;
    record.set_file_hash(kHash);
    record.set_content("title");
    record.set_category(category);
    return record;
}

// A placeholder can stand for a value but not for a column, so the name is pasted into the
// statement and must be a literal from the test. The result is a whole number, so a fraction in
// the column does not show.
std::optional<std::int64_t> column(const char* name, const std::string& category = kCategoryHistory) {
    std::optional<std::int64_t> value;
    DBObject::inDatabase([&](Database& db) {
        value = db.intForQuery(std::string("select ") + name + " from History where file_hash = ? and category = ?",
                               {kHash, category});
    });
    return value;
}

// No category is given, so the rows of both categories change.
void setColumn(const char* name, const SqlValue& value) {
    DBObject::inDatabase([&](Database& db) {
        db.executeUpdate(std::string("update History set ") + name + " = ? where file_hash = ?", {value, kHash});
    });
}

std::int64_t rowCount() {
    std::int64_t count = 0;
    DBObject::inDatabase([&](Database& db) { count = db.intForQuery("select count(*) from History").value_or(0); });
    return count;
}

class HistoryModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        DBObject::inDatabase([](Database& db) { db.executeUpdate("delete from History"); });
        // Takes the folder itself away as well. An ofstream makes no folders, so a later
        // getBaseFilePath call has to bring it back before a test can write a content file.
        fs::remove_all(PathHelper::getBaseFilePath());
    }
};

TEST_F(HistoryModelTest, NewRecordDefaults) {
    const HistoryModel record;
    EXPECT_EQ(record.type(), "text_txt");
    EXPECT_EQ(record.file_id(), 999);
    EXPECT_EQ(record.file_ready(), 0);
    EXPECT_EQ(record.file_size(), 0.0);
    EXPECT_EQ(record.secert(), 0);
    EXPECT_EQ(record.category(), "history");
    EXPECT_EQ(record.favourite(), 0);
    EXPECT_EQ(record.device_name(), deviceName());
    // Unset times are null and not 0, so a record that was never dated can be told from one dated
    // 0.
    EXPECT_FALSE(record.timestamp());
    EXPECT_FALSE(record.history_id());
}

TEST_F(HistoryModelTest, SaveInsertsThenUpdatesKeepingMarkAndSecret) {
    HistoryModel record = clip();
    record.save();
    EXPECT_TRUE(record.isExist());
    EXPECT_EQ(column("timeStamp"), 0) << "a null time stores the column's default";
    EXPECT_EQ(column("change_timestamp"), 0);

    // Both calls write to the row at once, without a save. That gives the row a secret flag and a
    // push mark which the next save could overwrite.
    record.signSecert(true);
    record.increase_change_count();
    const auto mark = column("change_timestamp");
    record.set_type("text_url_http+enc");
    // The record now says 0 while the row holds 1, so the check after the save shows which of the
    // two wins.
    record.set_secert(0);
    record.set_timestamp(1'700'000'000);
    record.save();
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(column("secert"), 1) << "save leaves secert alone";
    EXPECT_EQ(column("change_timestamp"), mark) << "save leaves the push mark alone";

    // Hash and category together find the row. The category is not set here because a new record
    // already has "history".
    HistoryModel fetched;
    fetched.set_file_hash(kHash);
    fetched.fetch();
    EXPECT_EQ(fetched.type(), "text_url_http+enc");
    EXPECT_EQ(fetched.timestamp(), 1'700'000'000);
    EXPECT_EQ(fetched.content(), "title");
    EXPECT_EQ(fetched.secert(), 1);
    EXPECT_EQ(fetched.file_id(), 999);
}

TEST_F(HistoryModelTest, InsertWithoutContentStoresNothing) {
    HistoryModel record = clip();
    // The row is refused, and save reports nothing to its caller, so only isExist or a count shows
    // that it failed.
    record.set_content(std::nullopt);
    record.save();
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(record.isExist());
}

TEST_F(HistoryModelTest, BothCategoriesSideBySide) {
    HistoryModel history = clip();
    HistoryModel favourite = clip(kCategoryFavourite);
    history.save();
    favourite.set_favourite(1'700'000'000);
    favourite.save();
    EXPECT_EQ(rowCount(), 2);

    // Secrecy belongs to the content and so reaches the rows of both categories, while del below
    // removes only the row of its own category.
    history.signSecert(true);
    EXPECT_EQ(column("secert", kCategoryHistory), 1);
    EXPECT_EQ(column("secert", kCategoryFavourite), 1);
    EXPECT_EQ(history.secert(), 0) << "the record's own field is left alone";

    favourite.del();
    EXPECT_FALSE(favourite.isExist());
    EXPECT_TRUE(history.isExist());
}

TEST_F(HistoryModelTest, FetchOfMissingRowChangesNothing) {
    HistoryModel record = clip();
    record.set_content("unsaved");
    // With no row to read, the fields stay as they were and are not cleared, so a caller cannot
    // tell from the record that nothing was found.
    record.fetch();
    EXPECT_EQ(record.content(), "unsaved");
}

TEST_F(HistoryModelTest, RowWithoutDeviceNameReadsEmpty) {
    clip().save();
    // A null in the row reads as an empty name. The default of a new record, this device's own
    // name, must not stand in for it, as the clip's origin is unknown.
    setColumn("deviceName", nullptr);
    HistoryModel fetched = clip();
    fetched.fetch();
    EXPECT_EQ(fetched.device_name(), "");
}

TEST_F(HistoryModelTest, PushMarkClearsOnlyWhileUnchanged) {
    HistoryModel record = clip();
    record.save();
    record.increase_change_count();
    ASSERT_TRUE(record.change_timestamp());
    EXPECT_GT(*column("change_timestamp"), 0);

    // This copy holds the older mark, as a push would that read the record before the next change.
    HistoryModel readEarlier = record;
    // Five seconds on, the mark lies in another whole second than the copy's, so the reset must
    // leave it.
    setColumn("change_timestamp", *record.change_timestamp() + 5);  // a newer change, later second
    readEarlier.return_to_zero_change_count();
    EXPECT_NE(column("change_timestamp"), 0) << "the newer mark survives";

    // Only whole seconds are compared: a mark of 100.25 still clears a row that holds 100.5, but
    // not one that holds 105.25.
    setColumn("change_timestamp", std::trunc(*record.change_timestamp()) + 0.5);  // same whole second
    record.return_to_zero_change_count();
    EXPECT_EQ(column("change_timestamp"), 0);
}

TEST_F(HistoryModelTest, PushMarkAfter2038) {
    HistoryModel record = clip();
    record.save();
    // This is above 2147483647, the largest 32-bit signed number, so a comparison of seconds in 32
    // bits would go wrong. The quarter second shows what becomes of the fraction.
    const double year2100 = 4'102'444'800.25;
    setColumn("change_timestamp", year2100);
    record.set_change_timestamp(year2100);
    record.return_to_zero_change_count();
    EXPECT_EQ(column("change_timestamp"), 0);

    setColumn("change_timestamp", year2100);
    HistoryModel fetched = clip();
    fetched.fetch();
    // Fetching drops the fraction of the mark, which does no harm because the reset compares whole
    // seconds.
    EXPECT_EQ(fetched.change_timestamp(), 4'102'444'800.0);
}

TEST_F(HistoryModelTest, LocalFileOkFollowsTheContentFile) {
    HistoryModel record = clip();
    // The value set here has no effect on the getter, which looks for the content file each time
    // it is asked.
    record.set_local_file_ok(1);
    EXPECT_EQ(record.local_file_ok(), 0);
    std::ofstream(*PathHelper::getBaseFilePath(kHash)) << "content";
    EXPECT_EQ(record.local_file_ok(), 1);
    record.save();
    EXPECT_EQ(column("local_file_ok"), 1);
    // This is no hash, so it must not be used as a path that leads out of the content folder. It
    // reads as 0 even where the file it names exists.
    record.set_file_hash("../../etc/passwd");
    EXPECT_EQ(record.local_file_ok(), 0);
    record.set_file_hash(std::nullopt);
    EXPECT_EQ(record.copy().local_file_ok(), 0);
}

TEST_F(HistoryModelTest, PreviewItemIsTheClipsPreviewLink) {
    HistoryModel record = clip();
    record.set_type(std::string("file_pdf+zip+enc"));
    record.set_file_name(std::string("report.pdf"));
    EXPECT_EQ(record.previewItemTitle(), "report.pdf");
    EXPECT_FALSE(record.previewItemURL()) << "no content file, no link";
    std::ofstream(*PathHelper::getBaseFilePath(kHash)) << "%PDF-1.4";
    // Asking for the URL also creates the entry in the previews folder, so this call has to come
    // before the check that it exists.
    EXPECT_EQ(record.previewItemURL(), fileURL(*PathHelper::getPreviewsFilePath("report.pdf")));
    EXPECT_TRUE(fs::exists(*PathHelper::getPreviewsFilePath("report.pdf")));
}

TEST_F(HistoryModelTest, EncryptFileName) {
    HistoryModel record = clip();
    EXPECT_FALSE(record.encryptFileName());
    record.set_key_hash("keyhash");
    // The name is the MD5 of the file hash, a plus sign and the key hash. With no key hash there
    // is no name at all, so a caller has to handle null.
    EXPECT_EQ(record.encryptFileName(), md5String(kHash + "+keyhash"));
    EXPECT_EQ(record.encryptFileNameWithKeyHash(std::string("other")), md5String(kHash + "+other"));
    EXPECT_FALSE(record.encryptFileNameWithKeyHash(std::nullopt));
}

TEST_F(HistoryModelTest, RowsOfAQueryBecomeRecords) {
    HistoryModel saved = clip(kCategoryFavourite);
    saved.set_history_id("svc-1");
    saved.set_file_size(1234.5);
    saved.set_key_hash("k");
    saved.save();
    std::vector<HistoryModel> records;
    DBObject::inDatabase([&](Database& db) {
        // A record is built from the row the result set currently stands on, so it is made inside
        // the loop and while the database is held.
        ResultSet rows = db.executeQuery("select * from History");
        while (rows.next()) records.push_back(HistoryModel::getObjectFrom(rows));
    });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category(), "favourite");
    EXPECT_EQ(records[0].history_id(), "svc-1");
    EXPECT_EQ(records[0].file_size(), 1234.5);
    EXPECT_EQ(records[0].key_hash(), "k");
    // The mark was never set on the record, but the column's default is read back, so it comes out
    // as 0 and not as null.
    EXPECT_EQ(records[0].change_timestamp(), 0.0);
}

TEST(HistoryModelJson, MappedFieldsOnly) {
    HistoryModel record;
    record.set_file_hash(kHash);
    record.set_content("hello");
    record.set_timestamp(1'700'000'000);
    record.set_history_id("17");
    record.set_secert(1);
    record.set_change_timestamp(5.5);
    record.set_file_size(10.0);
    record.set_category(std::string(kCategoryFavourite));
    record.set_device_name(std::nullopt);
    // The whole object is compared, so a further key would fail too. Fields such as secert,
    // category and file_size stay out although they are set, a null device name becomes an empty
    // string, and the null key hash is left out.
    const json dictionary = record.toDictionary();
    EXPECT_EQ(dictionary, (json{{"content", "hello"},
                                {"timestamp", 1'700'000'000},
                                {"device_name", ""},
                                {"file_hash", kHash},
                                {"type", "text_txt"},
                                {"history_id", "17"},
                                {"file_id", 999},
                                {"file_ready", 0},
                                {"favourite", 0}}));

    // Values of the wrong kind are converted where they can be: the number 42 becomes "42", the
    // string "7" becomes 7, and 12.9 is cut to 12. A JSON null leaves the field unset.
    const HistoryModel read = HistoryModel::fromDictionary(json{{"content", "c"},
                                                                {"history_id", 42},
                                                                {"file_id", "7"},
                                                                {"timestamp", 12.9},
                                                                {"favourite", -1'700'000'000},
                                                                {"key_hash", nullptr},
                                                                {"secert", 1},
                                                                {"category", "favourite"},
                                                                {"file_size", 99}});
    EXPECT_EQ(read.content(), "c");
    EXPECT_EQ(read.history_id(), "42");
    EXPECT_EQ(read.file_id(), 7);
    EXPECT_EQ(read.timestamp(), 12);
    EXPECT_EQ(read.favourite(), -1'700'000'000);
    EXPECT_FALSE(read.key_hash());
    EXPECT_EQ(read.secert(), 0) << "ignored fields are not read";
    EXPECT_EQ(read.category(), "history");
    EXPECT_EQ(read.file_size(), 0.0);
    EXPECT_EQ(read.type(), "text_txt") << "absent keys keep the new record's values";
}

TEST(PasteboardRepresentation, EntriesByKind) {
    using namespace platform;
    const Bytes png = toBytes("\x89PNG....");
    const Bytes tiff = toBytes("II*\0....");
    const Bytes jpeg = toBytes("\xFF\xD8\xFF....");
    const Bytes gif = toBytes("GIF89a..");
    const Bytes text = toBytes("h\xC3\xA9llo");
    // The byte order mark has to come through unchanged, so the pasteboard gets the same bytes
    // that were stored.
    const Bytes textWithBom = toBytes("\xEF\xBB\xBFnotes saved on another system");
    struct Case {
        const char* type;
        PasteboardSources sources;
        std::vector<platform::PasteboardItem> content;
    };
    // The image rows share one clip type, so the pasteboard type has to come from the bytes, with
    // TIFF for bytes that match nothing. A file is offered by its path as a URL, where the space
    // turns into %20 and a line end is added. A file clip with bytes but no path gives nothing.
    const Case table[] = {
        {"text_txt+enc", {text, std::nullopt}, {{kPasteboardTypeText, text}}},
        {"text_url_http+enc", {toBytes("\xFF\xFE"), std::nullopt}, {}},  // not UTF-8
        {"text_txt+enc", {textWithBom, std::nullopt}, {{kPasteboardTypeText, textWithBom}}},
        {"image_data+zip+enc", {png, std::nullopt}, {{kPasteboardTypePng, png}}},
        {"image_data+zip+enc", {tiff, std::nullopt}, {{kPasteboardTypeTiff, tiff}}},
        {"image_data+zip+enc", {jpeg, std::nullopt}, {{kPasteboardTypeJpeg, jpeg}}},
        {"image_data+zip+enc", {gif, std::nullopt}, {{kPasteboardTypeGif, gif}}},
        {"image_data+zip+enc", {toBytes("?"), std::nullopt}, {{kPasteboardTypeTiff, toBytes("?")}}},
        {"file_pdf+zip+enc",
         {std::nullopt, std::string("/home/u/Library/Tessaly/previews/a b.pdf")},
         {{kPasteboardTypeFileUrl, toBytes("file:///home/u/Library/Tessaly/previews/a%20b.pdf\r\n")}}},
        {"text_txt+enc", {std::nullopt, std::nullopt}, {}},
        {"image_data+zip+enc", {std::nullopt, std::nullopt}, {}},
        {"file_pdf+zip+enc", {text, std::nullopt}, {}},
    };
    for (const Case& c : table) {
        HistoryModel record;
        record.set_file_hash(kHash);
        record.set_type(std::string(c.type));
        // The hash is expected even where the content is empty, so a clip that offers nothing is
        // still identified.
        const platform::PasteboardWriting expected{c.content, std::string(kHash)};
        EXPECT_EQ(pasteboardRepresentation(record, c.sources), expected) << c.type;
    }
}

}  // namespace
}  // namespace tessaly
