/*
 * Imports a delimited file. CharReader serves bytes out of 64 KiB blocks, and ImportDelimited
 * reads the header line from it directly to choose the delimiter. LineReader then yields each
 * further non-blank line split into fields. Every byte read is added to a running counter, which
 * is reported as progress and reset after each line. Each full line fills one FavRecord that
 * PlaceRecord checks and AddFavorite stores, inside the transaction begun here.
 */
#include "melcoralib/favorites/DelimitedImport.h"

#include "libs/common/file/File.h"
#include "melcoralib/favorites/CoordinateText.h"
#include "melcoralib/favorites/FavCat.h"
#include "melcoralib/favorites/FavImportProgressEvent.h"
#include "melcoralib/favorites/ImportReport.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace melcoralib::favorites {
namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr size_t kColumns = 8;
// These are zero-based field indexes: longitude is the sixth field and latitude the seventh.
constexpr size_t kLongitudeColumn = 5;
constexpr size_t kLatitudeColumn = 6;

// Characters of a file, one at a time, read in large blocks.
class CharReader
{
public:
    explicit CharReader(common::file::File& file) : m_file(file), m_block(kReadSize) {}

    bool Next(char& c)
    {
        // The block is refilled when it is used up; a failed read is treated like the end of the
        // file.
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

// Reads the next line that is not blank: its fields, its number and the
// number of characters read for it (line ends and blank lines included).
// A line ends at "\n", "\r" or "\r\n". False at the end of the file.
class LineReader
{
public:
    LineReader(CharReader& reader, char delimiter) : m_reader(reader), m_delimiter(delimiter) {}

    bool Next(std::vector<std::string>& fields, std::string& text, int& number, int64_t& counter)
    {
        fields.clear();
        text.clear();
        char c = 0;
        bool any = false;
        while (_Get(c, counter)) {
            // Both '\r' and '\n' end a line, and each adds one to m_line. A '\n' right after '\r'
            // is swallowed in _Get, so "\r\n" counts once.
            if (c == '\n' || c == '\r') {
                ++m_line;
                if (c == '\r')
                    m_skipLineFeed = true;
                // A line end before any text marks a blank line: it is counted, then skipped.
                if (!any && text.empty())
                    continue;
                break;
            }
            any = true;
            text += c;
        }
        if (!any)
            return false;
        // A last line with no line end has not been counted yet, hence the extra one: in "H\nA"
        // the line A gets number 2.
        number = m_line + (m_atEnd ? 1 : 0);
        size_t start = 0;
        for (size_t end = text.find(m_delimiter);; end = text.find(m_delimiter, start)) {
            std::string field =
                text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // One pair of enclosing quotes is stripped: "\"x\"" becomes x and "\"\"" becomes
            // empty. A lone quote stays.
            if (field.size() > 1 && field.front() == '"' && field.back() == '"')
                field = field.substr(1, field.size() - 2);
            fields.push_back(std::move(field));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return true;
    }

    // Lines read so far, the header counted as line 1.
    void SetLine(int line) { m_line = line; }

private:
    bool _Get(char& c, int64_t& counter)
    {
        while (m_reader.Next(c)) {
            ++counter;
            const bool skip = m_skipLineFeed && c == '\n';
            m_skipLineFeed = false;
            if (!skip)
                return true;
        }
        // Marks that the file has ended, which Next uses to number an unterminated last line.
        m_atEnd = true;
        return false;
    }

    CharReader& m_reader;
    char m_delimiter;
    int m_line = 0;
    bool m_skipLineFeed = false;
    bool m_atEnd = false;
};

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
    // The header ends only at '\n'. Its bytes go into counter and are reported together with the
    // first data line.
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
    ImportReport& report = category.Report();
    int inserted = 0;
    LineReader lines(reader, delimiter);
    lines.SetLine(1);
    std::vector<std::string> fields;
    std::string text;
    int number = 0;
    // One record is reused for every line, and its text fields are overwritten each time.
    FavRecord favorite;
    while (category.IsImportRunning() && lines.Next(fields, text, number, counter)) {
        category.ReportProgress(total, counter);
        // Bytes already reported are dropped, so the next report carries only the next line's
        // bytes.
        counter = 0;
        // The comma test counts fields as commas plus one: "a,b,c,d,e,f,g,h" has 7 commas, which
        // gives eight fields.
        if (fields.size() < kColumns) {
            // Eight fields at commas: the file is comma-separated, which this reader does not take.
            if (static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1 >= kColumns)
                report.commaSeparated = true;
            report.Skip(number, SkipReason::ShortLine);
            continue;
        }
        favorite.name = fields[0];
        favorite.address = fields[1];
        favorite.phone = fields[2];
        favorite.mail = fields[3];
        favorite.web = fields[4];
        favorite.comments = fields[7];
        const std::string& longitude = fields[kLongitudeColumn];
        const std::string& latitude = fields[kLatitudeColumn];
        std::optional<SkipReason> skip =
            PlaceRecord(longitude.empty() || latitude.empty(), ReadCoordinate(longitude),
                        ReadCoordinate(latitude), favorite);
        // A favourite that passes PlaceRecord but cannot be stored is recorded as NotStored.
        if (!skip && !category.AddFavorite(favorite))
            skip = SkipReason::NotStored;
        if (skip)
            report.Skip(number, *skip);
        else
            ++inserted;
    }
    file.Close();
    // Flushes the bytes still unreported, such as those read after the last line.
    category.ReportProgress(total, counter, true);
    return inserted;
}

} // namespace melcoralib::favorites
