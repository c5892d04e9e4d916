/*
 * Supplies Qt accessibility interfaces for the window's own classes through a factory function. It
 * matches on the class name, confirms with qobject_cast and otherwise returns null, leaving the
 * object to Qt's own interfaces. TImageAccessible answers both the widget and the image interface,
 * reading size, position and description from its widget.
 */
#include "app/WindowAccessible.h"

#include "app/Image.h"
#include "app/Main.h"

namespace qd::app {

namespace {

QAccessibleInterface* WindowInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("TImage")) {
        if (auto* image = qobject_cast<TImage*>(object)) {
            return new TImageAccessible(image);
        }
    } else if (className == QLatin1String("TFormMain")) {
        if (auto* form = qobject_cast<TFormMain*>(object)) {
            return new QAccessibleWidget(form, QAccessible::Window);
        }
    }
    return nullptr;
}

} // namespace

TImageAccessible::TImageAccessible(TImage* image) : QAccessibleWidget(image, QAccessible::Graphic) {}

void* TImageAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::ImageInterface) {
        return static_cast<QAccessibleImageInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(t);
}

QString TImageAccessible::imageDescription() const {
    return widget()->accessibleDescription();
}

QSize TImageAccessible::imageSize() const {
    return widget()->size();
}

QPoint TImageAccessible::imagePosition() const {
    return widget()->mapToGlobal(QPoint(0, 0));
}

void InstallWindowAccessibleFactory() {
    // The static initializer runs once, so a second call does not install the factory again.
    static const bool installed = (QAccessible::installFactory(WindowInterface), true);
    Q_UNUSED(installed);
}

} // namespace qd::app
