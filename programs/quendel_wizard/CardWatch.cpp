#include "quendel_wizard/CardWatch.h"

#include "installer/targets/TargetLists.h"
#include "platform/MountTable.h"

#include <QSocketNotifier>

namespace wizard {

CardWatch::CardWatch(QObject* parent)
    : QObject(parent), m_watch(std::make_unique<platform::MountTableWatch>(ConfiguredCardFolders()))
{
    if (!m_watch->IsValid())
        return;
    // The change shows as an exception condition (POLLPRI); the wake itself
    // takes the mark away, so the notifier does not fire again for it.
    auto* notifier = new QSocketNotifier(m_watch->Descriptor(), QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, &CardWatch::Changed);
    // A card's folder made or removed around its mount.
    if (m_watch->FolderDescriptor() >= 0) {
        auto* folders = new QSocketNotifier(m_watch->FolderDescriptor(), QSocketNotifier::Read, this);
        connect(folders, &QSocketNotifier::activated, this, [this] {
            m_watch->DrainFolders();
            Q_EMIT Changed();
        });
    }
}

CardWatch::~CardWatch() = default;

bool CardWatch::IsWatching() const
{
    return m_watch->IsValid();
}

} // namespace wizard
