#pragma once

#include <QLabel>

namespace wizard {

// A one-line label for texts that may be longer than the room it has, such
// as paths: it keeps its whole text but shows the middle elided, and never
// widens its window. User-interface thread only.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace wizard
