#pragma once

#include <QSortFilterProxyModel>

class QFileSystemModel;

namespace wizard {

// What the file dialogs' lists show, in the windows' language rather than
// the system's: Qt's file list writes sizes and dates in the form of the
// environment's locale, whatever language the installer speaks, and names a
// folder's type "Folder" where Qt's translation of the language lacks the
// word. This model over the dialog's file list writes sizes and dates in the
// default locale (ApplyUiLanguage sets it), names folders from the
// translation files, and sorts as the list does: folders first, names in
// natural order, sizes and dates by their values.
//
// Threads: the user-interface thread only.
class FileListProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    // The file list's columns.
    static constexpr int kColumnName = 0;
    static constexpr int kColumnSize = 1;
    static constexpr int kColumnType = 2;
    static constexpr int kColumnDate = 3;

    explicit FileListProxy(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    const QFileSystemModel* _Files() const;
};

} // namespace wizard
