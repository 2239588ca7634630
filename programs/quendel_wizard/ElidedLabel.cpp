/*
 * Paints the label's whole text shortened in the middle to fit its current width; the Ignored
 * width policy and a zero minimum width let layouts shrink it freely.
 */
#include "quendel_wizard/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace wizard {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    // Only the painted copy is elided, recomputed on each paint, so text() still returns the full
    // string.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace wizard
