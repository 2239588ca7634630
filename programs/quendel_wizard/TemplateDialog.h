#pragma once

#include "quendel_wizard/AppContext.h"
#include "quendel_wizard/ControlRegistry.h"

#include <QDialog>

namespace wizard {

class ModalLoop;

// A dialog built from a dialog template: its controls are made in code with
// the template's Czech texts and registered under their template ids; the
// initialisation replaces those texts with the localised ones and sets the
// caption. A modal run ends only through EndDialog (or a posted quit):
// hiding the dialog, as the wizard does with a step that hands over to the
// next, keeps the run going. Escape and a window close both go to OnClose,
// which each dialog decides, so that Escape never does more than closing the
// window would. Each dialog names its class as its window role, so that the
// window manager and desktop tests can tell the windows apart (they all
// carry the same caption).
//
// Threads: the user-interface thread only.
class TemplateDialog : public QDialog, public ControlRegistry
{
    Q_OBJECT

public:
    // Results the dialogs end with.
    static constexpr int kResultBack = 1;
    static constexpr int kResultCancel = 2;
    static constexpr int kResultNext = 3; // also "finished"
    // The answer of a modal run that a posted quit ended.
    static constexpr int kResultQuit = -1;

    TemplateDialog(AppContext& context, int templateId, QWidget* parent = nullptr);
    ~TemplateDialog() override;

    int TemplateId() const { return m_templateId; }
    AppContext& Context() const { return m_context; }

    // Initialises, shows and runs the dialog until it ends; answers its
    // result. A dialog ended during its initialisation is never shown.
    int DoModal();
    void EndDialog(int result) { done(result); }
    // Whether the last modal run has ended (or none has started).
    bool Ended() const { return m_ended; }

public Q_SLOTS:
    void done(int result) override;
    void reject() override;

protected:
    // Called by DoModal before the dialog shows: caption and texts. The
    // controls' mnemonics are chosen afterwards.
    virtual void OnInitDialog();
    // Called once, when the dialog is shown for the first time.
    virtual void OnFirstShow() {}
    // A window close (title bar, Alt+F4) or Escape: ends with Cancel unless
    // overridden.
    virtual void OnClose();
    // Grows the window to what its texts need after they changed.
    void FitContents();
    // The class's name as the window role.
    void NameWindowRole();

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AppContext& m_context;
    int m_templateId;
    ModalLoop* m_loop = nullptr;
    bool m_ended = true;
    bool m_shown = false;
};

} // namespace wizard
