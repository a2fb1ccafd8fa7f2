/*
 * Draws buttons, check boxes, menus, line edits, tooltips and scroll bars in the colours and
 * measures of the app's theme, on top of Fusion. The overrides deal with the elements they know
 * and hand the rest to QProxyStyle, so a `break` in a switch usually means the base style takes
 * over. A push button is sized in sizeFromContents and then drawn as bevel and label, which agree
 * through variantOf and buttonContentColor. For scroll bars, subControlRect defines the geometry
 * that drawComplexControl paints.
 */
#include "core/themes/kestrova_style.h"

#include "core/themes/theme.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>

namespace {

enum class Variant { filled, outlined, text };

// A flat button is a text button whatever its property says. Without a widget, or with any other
// property value, the button counts as filled.
Variant variantOf(const QStyleOption* option, const QWidget* widget) {
  if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
    if (button->features & QStyleOptionButton::Flat) return Variant::text;
  }
  if (widget) {
    const QByteArray v = widget->property(KestrovaStyle::kVariantProperty).toByteArray();
    if (v == KestrovaStyle::kOutlined) return Variant::outlined;
    if (v == KestrovaStyle::kText) return Variant::text;
  }
  return Variant::filled;
}

// Hover and press are shown as a thin veil of the content colour over the container.
double stateLayerOpacity(QStyle::State state) {
  // The order sets the priority: a disabled control gets no veil, and a pressed or checked one
  // gets 0.12 even while the pointer is over it.
  if (!(state & QStyle::State_Enabled)) return 0.0;
  if (state & (QStyle::State_Sunken | QStyle::State_On)) return 0.12;
  if (state & QStyle::State_MouseOver) return 0.08;
  return 0.0;
}

QColor buttonContentColor(Variant variant, QStyle::State state, const ColorScheme& s) {
  if (!(state & QStyle::State_Enabled)) return withOpacity(s.onSurface, 0.38);
  // Outlined and text buttons have no filled container, so their content takes the primary colour
  // itself.
  return variant == Variant::filled ? s.onPrimary : s.primary;
}

// Leaves the painter without a pen and with `color` as its brush. Callers wrap it in save and
// restore, and set both again before drawing an outline.
void fillRounded(QPainter* painter, const QRectF& rect, double radius, const QColor& color) {
  painter->setPen(Qt::NoPen);
  painter->setBrush(color);
  painter->drawRoundedRect(rect, radius, radius);
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

constexpr int kScrollBarExtent = 10;

}  // namespace

// The proxy takes ownership of the Fusion style it is given.
KestrovaStyle::KestrovaStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KestrovaStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (qobject_cast<QScrollBar*>(widget) || qobject_cast<QPushButton*>(widget)) {
    // Makes Qt repaint the widget when the pointer enters or leaves; the hover colours below
    // depend on it.
    widget->setAttribute(Qt::WA_Hover);
  }
}

void KestrovaStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  // `s` refers into the theme, so the pointer is kept in a local for the whole call.
  const ThemePtr theme = KestrovaTheme::of(widget);
  const ColorScheme& s = theme->scheme;
  switch (element) {
    case PE_PanelTipLabel: {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      // A one-pixel pen is centred on its path. Moving the path in by half a pixel places the line
      // on whole pixels: a rectangle from 0 to 100 is outlined from 0.5 to 99.5.
      const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
      const double radius = std::min(theme->tooltip.radius, r.height() / 2.0);
      // The tip window is opaque: its translucent surface is shown over the surface itself.
      fillRounded(painter, r, radius, s.surface);
      fillRounded(painter, r, radius, theme->tooltip.background);
      painter->setPen(QPen(s.outlineVariant, 1.0));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(r, radius, radius);
      painter->restore();
      return;
    }
    case PE_PanelMenu:
    case PE_FrameMenu: {
      painter->save();
      painter->fillRect(option->rect, s.surfaceContainer);
      painter->setPen(s.outlineVariant);
      painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
      painter->restore();
      return;
    }
    case PE_IndicatorCheckBox: {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      const bool enabled = option->state & State_Enabled;
      // The partly checked state shares the filled box with the checked one; only the mark
      // differs, a dash instead of a tick.
      const bool on = option->state & (State_On | State_NoChange);
      const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
      const QColor accent = enabled ? s.primary : withOpacity(s.onSurface, 0.38);
      if (on) {
        fillRounded(painter, box, 2.5, accent);
        QPen pen(enabled ? s.onPrimary : s.surface, 2.0, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        painter->setPen(pen);
        if (option->state & State_NoChange) {
          painter->drawLine(QPointF(box.left() + 4, box.center().y()),
                            QPointF(box.right() - 4, box.center().y()));
        } else {
          // Points are fractions of the box, so the tick scales with it. In a 16-pixel box it runs
          // from about (3.5, 8.3) down to (6.7, 11.5) and up to (12.5, 4.8).
          const QPolygonF tick{{box.left() + box.width() * 0.22, box.top() + box.height() * 0.52},
                               {box.left() + box.width() * 0.42, box.top() + box.height() * 0.72},
                               {box.left() + box.width() * 0.78, box.top() + box.height() * 0.30}};
          painter->drawPolyline(tick);
        }
      } else {
        painter->setPen(QPen(enabled ? s.onSurfaceVariant : withOpacity(s.onSurface, 0.38), 2.0));
        painter->setBrush(Qt::NoBrush);
        // The extra inset is half the pen width, so the outer edge of the empty box lines up with
        // that of the filled one.
        painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
      }
      if (enabled && (option->state & State_MouseOver)) {
        // Drawn last and over the full rectangle, so the veil tints box and mark alike and shows
        // slightly around them.
        fillRounded(painter, QRectF(option->rect), 3, withOpacity(s.onSurface, 0.08));
      }
      painter->restore();
      return;
    }
    case PE_PanelLineEdit: {
      // Line edits without a frame have a line width of 0 and are left to the base style.
      if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
          frame && frame->lineWidth > 0) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool focused = option->state & State_HasFocus;
        const double width = focused ? 2.0 : 1.0;
        // The inset follows the pen width, so the outer edge stays put on focus and the thicker
        // line grows inwards.
        const QRectF r =
            QRectF(option->rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter->setBrush(option->palette.base());
        painter->setPen(QPen(focused ? s.primary : s.outline, width));
        painter->drawRoundedRect(r, 4, 4);
        painter->restore();
        return;
      }
      break;
    }
    case PE_FrameFocusRect:
      // Buttons show focus through their own state layer.
      if (qobject_cast<const QPushButton*>(widget)) return;
      break;
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KestrovaStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
  const ThemePtr theme = KestrovaTheme::of(widget);
  const ColorScheme& s = theme->scheme;
  switch (element) {
    case CE_PushButtonBevel: {
      // The layers are painted from the bottom up: container or outline, state veil, focus ring. A
      // text button has no container, so at rest nothing is drawn for it here.
      const Variant variant = variantOf(option, widget);
      const bool enabled = option->state & State_Enabled;
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
      // A theme radius above half the height is cut down to it, which gives fully round ends.
      const double radius = std::min(theme->buttonRadius, r.height() / 2.0);
      if (variant == Variant::filled) {
        fillRounded(painter, r, radius, enabled ? s.primary : withOpacity(s.onSurface, 0.12));
      }
      if (variant == Variant::outlined) {
        painter->setPen(QPen(enabled ? s.outline : withOpacity(s.onSurface, 0.12), 1.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(r, radius, radius);
      }
      // Tinted with the label's own colour: a pressed filled button gets onPrimary at 0.12 over
      // primary.
      if (const double veil = stateLayerOpacity(option->state); veil > 0) {
        fillRounded(painter, r, radius,
                    withOpacity(buttonContentColor(variant, option->state, s), veil));
      }
      if (enabled && (option->state & State_HasFocus) &&
          (option->state & State_KeyboardFocusChange)) {
        // Shown only when focus arrived by keyboard, so a click leaves no ring. The path lies one
        // pixel inside, half the pen width, and the radius shrinks by the same pixel to keep the
        // corners concentric.
        painter->setPen(QPen(s.secondary, 2.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
      }
      painter->restore();
      return;
    }
    case CE_PushButtonLabel: {
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
        // The option is const, so colours and state are changed on a copy, from which the base
        // style then lays out and draws icon and text.
        QStyleOptionButton copy(*button);
        const QColor content = buttonContentColor(variantOf(option, widget), option->state, s);
        copy.palette.setColor(QPalette::ButtonText, content);
        copy.palette.setColor(QPalette::WindowText, content);
        // Pressed buttons keep their label in place.
        copy.state &= ~State_Sunken;
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
      }
      break;
    }
    case CE_MenuItem: {
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        // The background is painted here for each item, because the base style is later given
        // transparent window and button colours.
        painter->fillRect(option->rect, s.surfaceContainer);
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
          painter->setPen(s.outlineVariant);
          const int y = option->rect.center().y();
          painter->drawLine(option->rect.left() + 8, y, option->rect.right() - 8, y);
          return;
        }
        QStyleOptionMenuItem copy(*item);
        // Disabled items are not tinted when the pointer or the keyboard selects them.
        if (item->state & State_Selected && item->state & State_Enabled) {
          painter->fillRect(option->rect, withOpacity(s.onSurface, 0.08));
        }
        // The highlight is already painted. Clearing the flag keeps the base style from drawing
        // its own selection on top.
        copy.state &= ~State_Selected;
        copy.palette.setColor(QPalette::Window, Qt::transparent);
        copy.palette.setColor(QPalette::Button, Qt::transparent);
        copy.palette.setColor(QPalette::Text, s.onSurface);
        copy.palette.setColor(QPalette::WindowText, s.onSurface);
        copy.palette.setColor(QPalette::ButtonText, s.onSurface);
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
      }
      break;
    }
    default:
      break;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void KestrovaStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
  if (control == CC_ScrollBar) {
    if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      const KestrovaColors& colors = KestrovaTheme::of(widget)->colors;
      // Uses the override below, so the painted thumb matches the area that reacts to the mouse.
      const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
      if (slider.isEmpty()) return;
      const bool active = bar->state & State_Enabled;
      // Both conditions are needed: pressing the groove also sinks the bar, but with a different
      // active subcontrol.
      const bool dragging =
          (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
      const bool hovered = bar->state & State_MouseOver;
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      // The thumb widens a little under the pointer, so it is easy to catch.
      const double inset = (hovered || dragging) ? 1.5 : 2.5;
      // Across a bar 10 pixels wide, the insets leave a thumb of 5 pixels at rest and 7 when
      // hovered or dragged.
      QRectF thumb = QRectF(slider);
      if (bar->orientation == Qt::Vertical) {
        thumb.adjust(inset, 1, -inset, -1);
      } else {
        thumb.adjust(1, inset, -1, -inset);
      }
      // Half the shorter side, so the thumb has round ends in either orientation.
      const double radius = std::min(thumb.width(), thumb.height()) / 2.0;
      fillRounded(painter, thumb, radius, colors.scrollbarColor(active, dragging, hovered));
      painter->restore();
      return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect KestrovaStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl subControl, const QWidget* widget) const {
  if (control == CC_ScrollBar) {
    if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
      // No arrow buttons: the whole bar is the groove.
      const QRect r = bar->rect;
      const bool vertical = bar->orientation == Qt::Vertical;
      const int length = vertical ? r.height() : r.width();
      const int range = bar->maximum - bar->minimum;
      // With nothing to scroll the range is 0 and the slider fills the whole bar.
      int sliderLength = length;
      if (range > 0) {
        // The slider takes the share of the bar that one page takes of the content. Range 300,
        // page step 100 and length 200 give 100 · 200 / 400 = 50. The product is computed in 64
        // bits because large page steps could overflow an int.
        sliderLength =
            static_cast<int>(static_cast<qint64>(bar->pageStep) * length / (range + bar->pageStep));
        sliderLength =
            std::clamp(sliderLength, pixelMetric(PM_ScrollBarSliderMin, bar, widget), length);
      }
      // The slider can travel only over the length it does not cover, so at the maximum its end
      // meets the end of the bar. In the example, position 150 of 300 over a travel of 150 puts it
      // at 75.
      const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                length - sliderLength, bar->upsideDown);
      // Turns an offset and size along the bar into a rectangle spanning its full thickness, so
      // the cases below need not know the orientation.
      const auto along = [&](int from, int size) {
        return vertical ? QRect(r.left(), r.top() + from, r.width(), size)
                        : QRect(r.left() + from, r.top(), size, r.height());
      };
      switch (subControl) {
        case SC_ScrollBarSubLine:
        case SC_ScrollBarAddLine:
          // An empty rectangle leaves the arrow buttons no area to be drawn in or clicked.
          return {};
        case SC_ScrollBarGroove:
          return r;
        case SC_ScrollBarSlider:
          return along(start, sliderLength);
        case SC_ScrollBarSubPage:
          // The two page areas and the slider tile the bar without gaps: 0–75, 75–125 and 125–200
          // in the example.
          return along(0, start);
        case SC_ScrollBarAddPage:
          return along(start + sliderLength, length - start - sliderLength);
        default:
          break;
      }
    }
  }
  return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QSize KestrovaStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                      const QSize& size, const QWidget* widget) const {
  QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
  switch (type) {
    case CT_PushButton: {
      const QSize least = KestrovaTheme::of(widget)->buttonMinimumSize;
      // Built from the bare content size, not from the base style's result: 24 pixels on each
      // side, so content 80 wide makes a button of 128, unless the theme's minimum is larger. The
      // height does start from the base result.
      s.rwidth() = std::max(size.width() + 48, least.width());
      s.rheight() = std::max(s.height(), least.height());
      return s;
    }
    case CT_MenuItem:
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
          item && item->menuItemType != QStyleOptionMenuItem::Separator) {
        // Normal items are at least 32 pixels high and 12 wider than in the base style; separators
        // keep the base size.
        s.rheight() = std::max(s.height(), 32);
        s.rwidth() += 12;
      }
      return s;
    default:
      return s;
  }
}

int KestrovaStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                               const QWidget* widget) const {
  switch (metric) {
    case PM_ScrollBarExtent:
      return kScrollBarExtent;
    case PM_ScrollBarSliderMin:
      // Also the lower bound that subControlRect applies, so the thumb of a very long document can
      // still be grabbed.
      return 24;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
      return 18;
    case PM_CheckBoxLabelSpacing:
      return 10;
    case PM_ToolTipLabelFrameWidth:
      return 7;
    case PM_MenuPanelWidth:
      return 1;
    case PM_MenuVMargin:
      return 6;
    case PM_MenuHMargin:
      return 0;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
      // Together with the cleared sunken flag in CE_PushButtonLabel, this keeps the label still
      // while the button is pressed.
      return 0;
    case PM_DefaultFrameWidth:
      // Scroll areas lose their frame, while other widgets keep the base style's width.
      if (qobject_cast<const QAbstractScrollArea*>(widget)) return 0;
      break;
    default:
      break;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

int KestrovaStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_ToolTip_Mask:
      if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData); mask && option) {
        const QRectF r(option->rect);
        // Uses the same theme radius and half-height cap as PE_PanelTipLabel, so the window's
        // shape follows the painted corners. Change both together.
        const double radius = std::min(KestrovaTheme::of(widget)->tooltip.radius, r.height() / 2.0);
        mask->region = QRegion(roundedPath(r, radius).toFillPolygon().toPolygon());
        // A non-zero result tells Qt that the mask has been filled in.
        return 1;
      }
      break;
    case SH_ScrollBar_Transient:
      // Scroll bars are permanent and take up their own space instead of fading in over the
      // content.
      return 0;
    case SH_ScrollView_FrameOnlyAroundContents:
      return 0;
    case SH_DialogButtonBox_ButtonsHaveIcons:
      return 0;
    default:
      break;
  }
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}
