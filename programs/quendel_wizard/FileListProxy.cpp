/*
 * Sits over a QFileSystemModel: it rewrites the display text of the size, type and date columns in
 * the default locale and sorts folders first, then by the sorted column's value, then by natural
 * name order. Both overrides behave as a plain proxy when the source is not a QFileSystemModel.
 */
#include "quendel_wizard/FileListProxy.h"

#include "quendel_wizard/LocalText.h"

#include <QCollator>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>

namespace wizard {

FileListProxy::FileListProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

const QFileSystemModel* FileListProxy::_Files() const
{
    return qobject_cast<const QFileSystemModel*>(sourceModel());
}

QVariant FileListProxy::data(const QModelIndex& index, int role) const
{
    const QFileSystemModel* files = _Files();
    if (!files || role != Qt::DisplayRole || !index.isValid())
        return QSortFilterProxyModel::data(index, role);
    // The proxy index must be mapped first, since sorting reorders the rows.
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
    case kColumnSize:
        // Folders show no size, and files show a locale-formatted size, e.g. 1536 bytes as about
        // 1.5 KB.
        return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
    case kColumnType:
        if (files->isDir(source))
            return LocalText(files->fileInfo(source).isRoot() ? "DLG_FILE_DRIVE" : "DLG_FILE_FOLDER");
        break;
    case kColumnDate:
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    default:
        break;
    }
    return QSortFilterProxyModel::data(index, role);
}

bool FileListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QFileSystemModel* files = _Files();
    if (!files)
        return QSortFilterProxyModel::lessThan(left, right);
    // Folders come first, as in the list itself.
    const bool leftFolder = files->isDir(left);
    const bool rightFolder = files->isDir(right);
    if (leftFolder != rightFolder)
        return sortOrder() == Qt::AscendingOrder ? leftFolder : rightFolder;
    switch (left.column()) {
    case kColumnSize:
        if (files->size(left) != files->size(right))
            return files->size(left) < files->size(right);
        break;
    case kColumnType:
        if (files->type(left) != files->type(right))
            return files->type(left) < files->type(right);
        break;
    case kColumnDate:
        if (files->lastModified(left) != files->lastModified(right))
            return files->lastModified(left) < files->lastModified(right);
        break;
    default:
        break;
    }
    // Used for the name column and for equal values in the others: natural and case-insensitive,
    // so "file2" comes before "File10".
    QCollator collator{QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(files->fileName(left), files->fileName(right)) < 0;
}

} // namespace wizard
