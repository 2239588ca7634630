#pragma once

#include <QWidget>

class QLabel;

namespace wizard {

// The band across the top of the installer's windows: the product's name on
// a blue gradient, with an optional line of text under it.
// User-interface thread only.
class HeaderBand : public QWidget
{
    Q_OBJECT

public:
    explicit HeaderBand(QWidget* parent = nullptr);

    void SetSubtitle(const QString& text);
    QLabel* Title() const { return m_title; }
    QLabel* Subtitle() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};

} // namespace wizard
