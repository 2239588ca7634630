/*
 * Keeps the wizard's pages in a stacked layout inside a sunken framed panel, with a list of (page,
 * template id) pairs whose order gives each page's index. Register adds a page to both the list
 * and the stack and raises the panel's minimum size, Show switches which page is visible, and the
 * lookups read the list. SetCurrent only records an index for Current to return; it does not
 * depend on Show or affect it.
 */
#include "quendel_wizard/PageHost.h"

#include "quendel_wizard/TemplatePage.h"

#include <QStackedLayout>

namespace wizard {

PageHost::PageHost(QWidget* parent) : QFrame(parent), m_stack(new QStackedLayout(this))
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    // No margins, so a page fills the whole inside of the frame.
    m_stack->setContentsMargins(0, 0, 0, 0);
}

void PageHost::Register(TemplatePage* page, int templateId)
{
    // The list and the stack are filled in the same order, so a page's list index is also its
    // position in the stack.
    m_pages.push_back({page, templateId});
    m_stack->addWidget(page);
    // The area set for the window's layout must not squeeze a page below
    // what its controls and texts need in the chosen language.
    const int frame = 2 * frameWidth();
    // expandedTo keeps the larger value in each dimension, so the minimum only grows: with a page
    // hint of 500×300 and a frame width of 1 it becomes at least 502×302.
    setMinimumSize(minimumSize().expandedTo(page->minimumSizeHint() + QSize(frame, frame)));
}

void PageHost::Show(TemplatePage* page)
{
    // With a null or unregistered page, every page ends up hidden and the stack's current widget
    // stays as it was, so Shown then returns null.
    for (const Entry& entry : m_pages)
        if (entry.page != page)
            entry.page->hide();
    if (page && m_stack->indexOf(page) >= 0)
        m_stack->setCurrentWidget(page);
}

// Out-of-range indexes are ignored, so the value stays at the previous one, which starts at -1.
void PageHost::SetCurrent(int index)
{
    if (index >= 0 && index < Count())
        m_current = index;
}

TemplatePage* PageHost::Page(int index) const
{
    return index >= 0 && index < Count() ? m_pages[static_cast<size_t>(index)].page : nullptr;
}

TemplatePage* PageHost::PageOfTemplate(int templateId) const
{
    for (const Entry& entry : m_pages)
        if (entry.templateId == templateId)
            return entry.page;
    return nullptr;
}

TemplatePage* PageHost::Shown() const
{
    auto* page = qobject_cast<TemplatePage*>(m_stack->currentWidget());
    // The stack can still name a widget that Show has hidden, so a hidden page counts as nothing
    // shown.
    return page && !page->isHidden() ? page : nullptr;
}

} // namespace wizard
