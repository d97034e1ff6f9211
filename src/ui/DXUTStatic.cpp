/*
 * Draws a text label with an optional dimmed, fixed or scrolling background, and animates it from
 * render: text that hides itself after a time and a number that counts to a target. The setters
 * only store state; render advances the clocks by the elapsed time and asks for the further frames
 * it needs. Text, count and timer are guarded by one global lock, while the background fields are
 * not. A count and timed text exclude each other, with the count going first.
 */
#include "ui/DXUTDialog.h"
#include "ui/GuiServices.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <string>

// Shared by all statics. It is recursive so that a thread already holding it, as render does while
// drawing, can call setText or getText again without a deadlock.
std::recursive_mutex gGuiTextLock;

namespace {

constexpr int kCoinEffect = 10;
constexpr int kCreditsMusic = 3;

// A plain cast cuts toward zero; this turns 2.5 into 3 and -2.5 into -3, so negative scroll
// offsets round like positive ones.
int roundHalfAway(float v)
{
    return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f);
}

} // namespace

CDXUTStatic::CDXUTStatic(CDXUTDialog* dialog) : CDXUTControl(dialog)
{
    m_type = ControlType::Static;
}

CDXUTStatic::~CDXUTStatic() = default;

HRESULT CDXUTStatic::setText(const wchar_t* text, float seconds)
{
    std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
    // Setting the same untimed text again requests no frame, so callers may do it repeatedly at no
    // drawing cost.
    if (m_strText != (text ? text : L"") || seconds > 0.0f)
        GuiRequestFrame();
    m_strText = text ? text : L"";
    m_timedTextTime = seconds;
    // A new text ends a running count, which would otherwise overwrite it at the next render.
    m_counting = false;
    if (seconds > 0.0f)
        setVisible(true);
    return S_OK;
}

// Returns a copy, because a reference would outlive the lock.
std::wstring CDXUTStatic::getText() const
{
    std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
    return m_strText;
}

// Cuts to fit and always terminates: "Hello" into a buffer of 4 gives "Hel".
HRESULT CDXUTStatic::getTextCopy(wchar_t* dest, UINT count) const
{
    if (!dest || count == 0)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
    size_t n = std::min<size_t>(m_strText.size(), count - 1);
    m_strText.copy(dest, n);
    dest[n] = L'\0';
    return S_OK;
}

void CDXUTStatic::startCountUp(int start, int target, float rate, float delay, const wchar_t* finalText)
{
    std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
    m_countStart = m_countValue = start;
    m_countTarget = target;
    m_finalText = finalText ? finalText : L"";
    float distance = std::fabs(static_cast<float>(target) - static_cast<float>(start));
    // A negative rate jumps to the target once the delay is over. A rate near 0 picks a duration
    // from the distance: 6 takes 2 seconds, 60 takes 3 and 300 takes 10. Any other rate is in
    // units per second, so 100 at 50 takes 2 seconds.
    if (rate < 0.0f) {
        m_countDuration = 0.0f;
    } else if (rate < 0.0001f) {
        float quick = distance / 3.0f;
        if (quick < 3.0f)
            m_countDuration = quick;
        else
            m_countDuration = std::max(distance / 30.0f, 3.0f);
    } else {
        m_countDuration = distance / rate;
    }
    m_countClock = 0.0f;
    m_countDelay = delay;
    m_counting = true;
}

void CDXUTStatic::setBackground(const wchar_t* file)
{
    assert(m_pDialog && "the static has no dialog");
    if (!m_pDialog || !m_pDialog->getManager())
        return;
    // Dropping the region makes render pass a null source rectangle.
    m_bgTextureSrc.reset();
    m_bgTexture = m_pDialog->getManager()->addTexture(file);
}

void CDXUTStatic::setBackgroundRegion(const wchar_t* file, int left, int top, int right, int bottom)
{
    assert(m_pDialog && "the static has no dialog");
    assert(!m_scrollEnable && "a region cannot scroll");
    if (!m_pDialog || !m_pDialog->getManager() || m_scrollEnable)
        return;
    m_bgTextureSrc = std::make_unique<RECT>(RECT{left, top, right, bottom});
    m_bgTexture = m_pDialog->getManager()->addTexture(file);
}

void CDXUTStatic::enableScrollingBackground(int extent)
{
    assert(!m_bgTextureSrc && "a region cannot scroll");
    if (m_bgTextureSrc)
        return;
    m_scrollOffset = 0;
    // A period of 0 holds the scroll still, so setScrollTiming has to be called after this, not
    // before.
    m_scrollPeriod = 0.0f;
    m_scrollEnable = true;
    m_scrollExtent = extent;
}

void CDXUTStatic::setScrollTiming(float period, float delay)
{
    assert(!m_bgTextureSrc && "a region cannot scroll");
    if (m_bgTextureSrc)
        return;
    m_scrollPeriod = period;
    // The delay is a negative start of the clock, which render then counts up through 0.
    m_scrollClock = -delay;
}

void CDXUTStatic::render(float elapsed)
{
    // A hidden static does not advance: its count, timer and scroll wait until it is shown again.
    if (!m_bVisible || !m_pDialog)
        return;

    if (m_dimBackground)
        m_pDialog->drawRect(m_rcBoundingBox, 0x80404040);

    CDXUTDialogResourceManager* manager = m_pDialog->getManager();
    if (manager && m_bgTexture >= 0 && manager->getTextureNode(m_bgTexture)) {
        auto& services = GuiGetServices();
        if (m_scrollEnable && m_scrollPeriod > 0.0f) {
            GuiRequestFrame();  // the credits scroll on
            m_scrollClock += elapsed;
            if (m_scrollClock > m_scrollPeriod)
                m_scrollClock = m_scrollPeriod - m_scrollClock;
            if (services.playMusic)
                services.playMusic(kCreditsMusic, false, false);
            // For a height of 100, an extent of 400 and a period of 10, the offset runs from -100
            // at clock 0 to 400 at clock 10, so the picture enters from one edge and leaves fully
            // by the other.
            m_scrollOffset =
                roundHalfAway(static_cast<float>(m_height + m_scrollExtent) * m_scrollClock / m_scrollPeriod) -
                m_height;
        }
        if (m_scrollEnable) {
            RECT src{0, m_scrollOffset, m_width, m_scrollOffset + m_height};
            m_pDialog->drawTexture(m_bgTexture, m_rcBoundingBox, &src);
        } else {
            m_pDialog->drawTexture(m_bgTexture, m_rcBoundingBox, m_bgTextureSrc.get());
        }
    }

    if (m_elements.empty())
        return;
    DrawElement* element = m_elements[0].get();
    element->fontColor.blend(m_bEnabled ? ControlState::Normal : ControlState::Disabled, elapsed, 0.7f);

    std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
    if (m_counting) {
        GuiRequestFrame();  // counting on to the target
        int before = m_countValue;
        if (m_countDelay > 0.0f) {
            m_countDelay -= elapsed;
            m_strText = std::to_wstring(m_countValue);
        } else if (m_countDuration > m_countClock && m_countDuration > 0.0001f) {
            // The clock stops at the duration, so the number never passes its target.
            m_countClock = std::min(m_countClock + elapsed, m_countDuration);
            // From 100 to 200 over 4 seconds, a clock of 1 shows 125.
            m_countValue = m_countStart + static_cast<int>(m_countClock * static_cast<float>(m_countTarget - m_countStart) /
                                                           m_countDuration);
            m_strText = std::to_wstring(m_countValue);
        } else {
            // Reached on the render after the clock has hit the duration, or directly when the
            // duration is 0. The final text, if there is one, replaces the number.
            m_countValue = m_countTarget;
            m_counting = false;
            m_strText = m_finalText.empty() ? std::to_wstring(m_countValue) : m_finalText;
        }
        // Plays on each render in which the number rose; counting down is silent.
        if (m_countValue > before) {
            auto& services = GuiGetServices();
            if (services.playEffect)
                services.playEffect(kCoinEffect);
        }
    } else if (m_timedTextTime != 0.0f) {
        m_timedTextTime -= elapsed;
        if (m_timedTextTime < 0.0f) {
            m_timedTextTime = 0.0f;
            setVisible(false);
        } else {
            // One frame at the expiry time is enough, as the text does not change until then.
            GuiRequestFrameAt(GuiGetServices().absoluteTime() + m_timedTextTime);  // when it goes
        }
    }

    // Visibility is tested again because the timer above may just have hidden the control.
    if (!m_strText.empty() && m_bVisible)
        m_pDialog->drawText(m_strText.c_str(), element, m_rcBoundingBox, m_shadow, -1);
}
