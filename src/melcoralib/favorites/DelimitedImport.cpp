#include "melcoralib/favorites/DelimitedImport.h"

#include "libs/common/file/File.h"
#include "melcoralib/favorites/CoordinateText.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/FavImportProgressEvent.h"
#include "melcoralib/favorites/GridUnits.h"

#include <array>
#include <memory>
#include <vector>

namespace melcoralib::favorites {
namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr size_t kColumns = 8;
constexpr size_t kLongitudeColumn = 5;
constexpr size_t kLatitudeColumn = 6;

// Characters of a file, one at a time, read in large blocks.
class CharReader
{
public:
    explicit CharReader(common::file::File& file) : m_file(file), m_block(kReadSize) {}

    bool Next(char& c)
    {
        if (m_pos == m_fill) {
            size_t got = 0;
            if (!m_file.Read(m_block.data(), m_block.size(), &got) || got == 0)
                return false;
            m_fill = got;
            m_pos = 0;
        }
        c = m_block[m_pos++];
        return true;
    }

private:
    common::file::File& m_file;
    std::vector<char> m_block;
    size_t m_fill = 0;
    size_t m_pos = 0;
};

// One line's fields; the columns after the eighth are read and dropped.
struct Record
{
    std::array<std::string, kColumns> fields;
    size_t count = 0;

    void Clear() { count = 0; }
    void EndField(std::string& field)
    {
        if (field.size() > 1 && field.front() == '"' && field.back() == '"')
            field = field.substr(1, field.size() - 2);
        if (count < kColumns)
            fields[count].swap(field);
        ++count;
        field.clear();
    }
    bool IsComplete() const { return count >= kColumns; }
};

// Reads up to the end of one record; `counter` grows by every character read.
// Blank lines, and the second character of a "\r\n" pair, are passed over.
void ReadRecord(CharReader& reader, char delimiter, Record& record, std::string& field, int64_t& counter)
{
    record.Clear();
    field.clear();
    char c = 0;
    while (reader.Next(c)) {
        ++counter;
        if (c == delimiter) {
            record.EndField(field);
        } else if (c == '\n' || c == '\r') {
            if (record.count == 0 && field.empty())
                continue;
            record.EndField(field);
            return;
        } else {
            field += c;
        }
    }
    if (record.count > 0 || !field.empty())
        record.EndField(field);
}

} // namespace

int ImportDelimited(FavCat& category, const std::string& path)
{
    common::file::File file(path);
    const bool opened = file.Open(common::file::File::kRead);
    const int64_t total = opened ? file.Size() : 0;
    category.PostProgress(
        std::make_unique<FavImportProgressEvent>(FavImportProgressEvent::kFileStarted, path, 0, 0));
    category.ReportProgress(total, 0);
    if (!opened)
        return -1;

    CharReader reader(file);
    int64_t counter = 0;
    std::string header;
    char c = 0;
    while (reader.Next(c)) {
        ++counter;
        if (c == '\n')
            break;
        header += c;
    }
    const char delimiter =
        header.find('\t') == std::string::npos && header.find(';') != std::string::npos ? ';' : '\t';

    if (!category.BeginImportTransaction()) {
        file.Close();
        return -1;
    }
    int inserted = 0;
    Record record;
    std::string field;
    FavRecord favorite;
    while (category.IsImportRunning()) {
        ReadRecord(reader, delimiter, record, field, counter);
        if (!record.IsComplete()) {
            category.ReportProgress(total, counter, true);
            break;
        }
        category.ReportProgress(total, counter);
        counter = 0;
        // A point without both coordinates has no place to be: the line is
        // left out rather than put at the previous line's position.
        if (record.fields[kLongitudeColumn].empty() || record.fields[kLatitudeColumn].empty())
            continue;
        favorite.name = record.fields[0];
        favorite.address = record.fields[1];
        favorite.phone = record.fields[2];
        favorite.mail = record.fields[3];
        favorite.web = record.fields[4];
        favorite.x = LongitudeToGrid(ParseCoordinate(record.fields[kLongitudeColumn]));
        favorite.y = LatitudeToGrid(ParseCoordinate(record.fields[kLatitudeColumn]));
        favorite.comments = record.fields[7];
        if (category.AddFavorite(favorite))
            ++inserted;
    }
    file.Close();
    category.ReportProgress(total, 0, true);
    return inserted;
}

} // namespace melcoralib::favorites
