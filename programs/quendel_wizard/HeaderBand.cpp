/*
 * Builds the header band: a bold title at 1.5 times the widget's font size and a wrapped subtitle,
 * in light colours over a dark-to-light gradient, with a road-and-flag mark painted at the right
 * end. The subtitle stays hidden until SetSubtitle gives it text.
 */
#include "quendel_wizard/HeaderBand.h"

#include "quendel_wizard/LocalText.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace wizard {
namespace {

const QColor kBandDark(0x12, 0x3a, 0x6b);
const QColor kBandLight(0x2f, 0x74, 0xb5);
const QColor kBandText(0xff, 0xff, 0xff);
const QColor kBandSubtext(0xd6, 0xe6, 0xf5);

} // namespace

HeaderBand::HeaderBand(QWidget* parent)
    : QWidget(parent), m_title(new QLabel(kWizardCaption, this)), m_subtitle(new QLabel(this))
{
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    m_title->setFont(titleFont);

    QPalette text = palette();
    text.setColor(QPalette::WindowText, kBandText);
    m_title->setPalette(text);
    text.setColor(QPalette::WindowText, kBandSubtext);
    m_subtitle->setPalette(text);
    m_subtitle->setWordWrap(true);
    m_subtitle->hide();

    auto* layout = new QVBoxLayout(this);
    // The wide right margin keeps the labels clear of the mark, which reaches 82 pixels in from
    // the right edge (24 plus the road's 58).
    layout->setContentsMargins(18, 12, 96, 12);
    layout->setSpacing(2);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    // Fixed vertically: the band keeps its layout's height however tall the window grows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void HeaderBand::SetSubtitle(const QString& text)
{
    m_subtitle->setText(text);
    m_subtitle->setVisible(!text.isEmpty());
}

void HeaderBand::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0, kBandDark);
    gradient.setColorAt(1, kBandLight);
    painter.fillRect(rect(), gradient);

    // A road sweeping to a flag at the right end: the product's mark.
    const qreal h = height();
    const qreal right = width() - 24;
    QPainterPath road;
    road.moveTo(right - 58, h - 6);
    road.cubicTo(right - 40, h * 0.55, right - 10, h * 0.75, right - 14, h * 0.28);
    QPen pen(QColor(255, 255, 255, 150), 5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawPath(road);
    pen.setColor(QColor(255, 255, 255, 90));
    pen.setWidthF(1.5);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    // The same path is drawn again, thin and dashed over the wide stroke, as the road's centre
    // line.
    painter.drawPath(road);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xc8, 0x3d));
    painter.drawEllipse(QPointF(right - 14, h * 0.28), 5, 5);
}

} // namespace wizard
