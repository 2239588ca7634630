#pragma once

#include <QObject>
#include <memory>

namespace platform {
class MountTableWatch;
}

namespace wizard {

// Tells the windows that memory cards came or went: the kernel marks the
// mount table at every mount and unmount and tells of card folders made or
// removed, and the event loop waits for that with the rest of its work, so
// nothing asks the table again and again.
// User-interface thread.
class CardWatch : public QObject
{
    Q_OBJECT

public:
    explicit CardWatch(QObject* parent = nullptr);
    ~CardWatch() override;

    // False where the mount table cannot be followed; Refresh is then the only way.
    bool IsWatching() const;

Q_SIGNALS:
    // A file system was mounted or unmounted since the last signal.
    void Changed();

private:
    std::unique_ptr<platform::MountTableWatch> m_watch;
};

} // namespace wizard
