/*
 * Test helpers shared by the favourites tests. DataFile builds paths under the test data folder,
 * and Inspector opens its own SQLite connection on a category file, so a test can read or damage
 * what a FavCat stored. ProgressLog connects to a progress notifier and records each event under a
 * mutex.
 */
#pragma once

#include "libs/common/eventloop/Notifier.h"
#include "libs/data/sqlite/Command.h"
#include "libs/data/sqlite/Connection.h"
#include "melcoralib/favorites/FavImportProgressEvent.h"
#include "support/MemorySettings.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace favtest {

inline std::string DataFile(const std::string& name)
{
    return std::string(QND_TEST_DATA_DIR) + "/melcoralib/favorites/data/" + name;
}

// A second connection on a category file, to look at what was stored.
class Inspector
{
public:
    explicit Inspector(const std::string& path) { m_db.Open(path, false); }

    bool Execute(const std::string& sql) { return m_db.ExecuteNonQuery(sql); }
    int64_t Int(const std::string& sql)
    {
        data::sqlite::Command command(m_db);
        // -999999 comes back when the query fails to prepare or returns no row, so the failure
        // shows up in the compared value.
        return command.Create(sql) && command.GetRow() ? command.GetInt64(0) : -999999;
    }
    std::string Text(const std::string& sql)
    {
        data::sqlite::Command command(m_db);
        return command.Create(sql) && command.GetRow() ? command.GetString(0) : "<no row>";
    }
    // The first column of every row (queries join their columns with ||).
    std::vector<std::string> Rows(const std::string& sql)
    {
        std::vector<std::string> rows;
        data::sqlite::Command command(m_db);
        if (!command.Create(sql))
            return {"<failed>"};
        while (command.GetRow())
            rows.push_back(command.GetString(0));
        return rows;
    }
    data::sqlite::Connection& Db() { return m_db; }

private:
    data::sqlite::Connection m_db;
};

// Progress events as a category or job posted them (delivered at once: the
// notifier has no dispatcher).
struct ProgressLog
{
    struct Entry
    {
        int state;
        std::string name;
        int64_t total;
        int64_t delta;
    };

    ProgressLog()
    {
        Connect(notify, [this](melcoralib::favorites::FavImportProgressEvent& progress) {
            // The callback runs on whichever thread posts the event, so the vector is guarded.
            std::lock_guard lock(m_lock);
            entries.push_back({progress.state, progress.name, progress.total, progress.delta});
        });
    }
    int64_t DeltaSum() const
    {
        int64_t sum = 0;
        for (const Entry& e : entries)
            sum += e.state == 0 ? e.delta : 0;
        return sum;
    }

    common::eventloop::NotifierOf<melcoralib::favorites::FavImportProgressEvent> notify;
    std::mutex m_lock;
    std::vector<Entry> entries;
};

} // namespace favtest
