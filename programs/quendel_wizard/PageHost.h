#pragma once

#include <QFrame>
#include <vector>

class QStackedLayout;

namespace wizard {

class TemplatePage;

// The page area of the main window: the pages registered with it fill the
// area and one of them shows at a time. User-interface thread only.
class PageHost : public QFrame
{
    Q_OBJECT

public:
    explicit PageHost(QWidget* parent = nullptr);

    // Takes `page` as the next page (its index is the number registered
    // before it); the host becomes its parent and grows to what the page needs.
    void Register(TemplatePage* page, int templateId);

    // Hides every page and shows `page`.
    void Show(TemplatePage* page);
    // Remembers `index` as the current page when it is a valid index.
    void SetCurrent(int index);

    int Count() const { return static_cast<int>(m_pages.size()); }
    TemplatePage* Page(int index) const;
    // The page registered under a template id, or null.
    TemplatePage* PageOfTemplate(int templateId) const;
    int Current() const { return m_current; }
    // The page showing now, or null.
    TemplatePage* Shown() const;

private:
    struct Entry
    {
        TemplatePage* page;
        int templateId;
    };
    QStackedLayout* m_stack;
    std::vector<Entry> m_pages;
    int m_current = -1;
};

} // namespace wizard
