// SkinManager: the skin engine. One TSkinManager holds the built-in skin and paints every skinned
// control in it. The window owns its manager (Qt parent); controls find it through Active().
#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QString>

class QPainter;
class QRect;
class QWidget;

class TSkinManager : public QObject {
    Q_OBJECT
public:
    explicit TSkinManager(QObject* parent = nullptr);
    ~TSkinManager() override;

    // The manager whose skin is in use, or nullptr when no skin is active anywhere.
    static TSkinManager* Active();

    // Switches the built-in skin on or off; controls are told through the signals below.
    void SetActive(bool active);
    bool IsActive() const { return FActive; }

    // Whether the skin allows animated effects (the gauge's light spot).
    bool AnimationAllowed() const { return FActive && FAnimation; }
    void SetAnimationAllowed(bool allowed);

    // Applies the window-level look (palette, style sheet, fonts) to a top-level window.
    void ApplyToWindow(QWidget* window) const;

    // Paints the named section ("PROGRESSH", "GAUGE", ...) into rect. False if there is no such section.
    bool PaintSection(QPainter& painter, const QString& section, const QRect& rect) const;
    bool HasSection(const QString& section) const;
    QColor SectionFontColor(const QString& section) const;
    QColor SectionBackgroundColor(const QString& section) const;
    QColor HighlightColor(bool focused) const;
    QColor HighlightTextColor() const;

    // The small check-box picture for state (0 unchecked, 1 checked, 2 grayed), normal or faded.
    QPixmap SmallCheckBox(int state, bool faded) const;

signals:
    void SkinRefreshed();
    void SkinRemoved();

private:
    bool FActive = true;
    bool FAnimation = true;
};
