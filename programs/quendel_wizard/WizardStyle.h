#pragma once

#include <QProxyStyle>

namespace wizard {

// The installer's look over the platform's style: a push button leaves room
// on both sides of its text. Fusion, the style without a desktop's theme,
// makes a button 4 px wider than its text on each side, the frame included,
// so that a long text touches the frame, and is cut where the screen's
// fonts come out wider than they measured. User-interface thread only.
class WizardStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // The room between a button's text and its frame, on each side.
    static constexpr int kTextClearance = 12;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;
};

// Makes WizardStyle the application's style (once; later calls keep it).
void ApplyWizardStyle();

} // namespace wizard
