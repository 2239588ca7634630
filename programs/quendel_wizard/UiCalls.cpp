#include "quendel_wizard/UiCalls.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace wizard {

UiCalls::UiCalls() : m_token(std::make_shared<Token>()) {}

UiCalls::~UiCalls()
{
    m_token->alive = false;
}

void UiCalls::Post(std::function<void()> call) const
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // The application object lives on the user-interface thread for the
    // whole run, so a queued call on it lands there whatever thread posts.
    QMetaObject::invokeMethod(
        application,
        [token = m_token, call = std::move(call)] {
            if (token->alive)
                call();
        },
        Qt::QueuedConnection);
}

} // namespace wizard
