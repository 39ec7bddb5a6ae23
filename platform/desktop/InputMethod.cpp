/*
 * Passes a key event straight to Qt's platform input context, using Qt's private headers.
 */
#include "platform/desktop/InputMethod.h"

#include <QKeyEvent>

#include <private/qguiapplication_p.h>
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatformintegration.h>

namespace tessaly::platform {

bool offerToInputMethod(const QKeyEvent& event) {
    const QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    QPlatformInputContext* context = integration ? integration->inputContext() : nullptr;
    // Without a usable context the key counts as not taken, and the caller handles it itself.
    if (!context || !context->isValid()) return false;
    return context->filterEvent(&event);
}

}  // namespace tessaly::platform
