/*
 * Builds alerts from an ordered list of shared actions and optional text fields, and lays them out
 * as a dimmed layer holding a centred panel. Actions keep their insertion order. That index is
 * what each panel button passes to chooseAction, and what the cancel and default lookups return.
 * Choosing an action dismisses the controller and only then runs the action's handler.
 */
#include "platform/ui/AlertController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform::ui
{

namespace
{

constexpr double kPanelWidth = 270.0;
constexpr double kRowHeight = 44.0;
constexpr double kFieldHeight = 30.0;

} // namespace

AlertAction::AlertAction(std::string title, AlertActionStyle style, Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler))
{
}

std::shared_ptr<AlertAction> AlertAction::create(std::string title, AlertActionStyle style, Handler handler)
{
    // Plain new is used because the constructor is private, and make_shared could not reach it.
    return std::shared_ptr<AlertAction>(new AlertAction(std::move(title), style, std::move(handler)));
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style)
{
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action)
{
    // A null action is ignored, so every stored action can be dereferenced.
    if (action)
    {
        actions_.push_back(action);
    }
}

void AlertController::addTextField(const std::function<void(TextField&)>& configure)
{
    // Action sheets take no fields; the call does nothing, and configure is not run.
    if (style_ != AlertControllerStyle::alert)
    {
        return;
    }
    // Sized to the panel's inner width, 270 − 32 = 238 points; loadView sets its final position.
    auto field = std::make_shared<TextField>(Rect{0, 0, kPanelWidth - 32.0, kFieldHeight});
    field->setBackgroundColor(Color::white(1.0));
    if (configure)
    {
        configure(*field);
    }
    textFields_.push_back(field);
}

void AlertController::chooseAction(std::size_t index)
{
    if (index >= actions_.size() || !actions_[index]->enabled_)
    {
        return;
    }
    // The action and the controller are held here, so both stay alive through dismiss and the
    // handler, whatever references dismiss releases.
    const std::shared_ptr<AlertAction> action = actions_[index];
    const std::shared_ptr<ViewController> keep = shared_from_this();
    dismiss(true);
    if (action->handler_)
    {
        action->handler_(*action);
    }
}

std::optional<std::size_t> AlertController::cancelActionIndex() const
{
    // The first match in insertion order wins; a later cancel action is never returned.
    for (std::size_t i = 0; i < actions_.size(); ++i)
    {
        if (actions_[i]->style() == AlertActionStyle::cancel)
        {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> AlertController::defaultActionIndex() const
{
    for (std::size_t i = 0; i < actions_.size(); ++i)
    {
        if (actions_[i]->style() == AlertActionStyle::defaultStyle)
        {
            return i;
        }
    }
    return std::nullopt;
}

void AlertController::loadView()
{
    // Starts at 310 × 400; the panel's flexible margins keep it centred when the layer is resized.
    auto dim = std::make_shared<View>(Rect{0, 0, kPanelWidth + 40.0, 400.0});
    dim->setBackgroundColor(Color::white(0.0, 0.4));
    // y grows with each row and ends as the panel's height: a title, a message, one field and two
    // actions give 16 + 28 + 28 + 38 + 44 + 44 = 198.
    double y = 16.0;
    auto panel = std::make_shared<View>();
    panel->setBackgroundColor(Color::white(0.97));
    const auto addLabel = [&](const std::string& text, const Font& font)
    {
        auto label = std::make_shared<Label>(Rect{16, y, kPanelWidth - 32.0, 24.0});
        label->setText(text);
        label->setFont(font);
        label->setTextAlignment(TextAlignment::center);
        panel->addSubview(label);
        y += 28.0;
    };
    if (title_)
    {
        addLabel(*title_, Font::boldSystemFont(17.0));
    }
    if (message_)
    {
        addLabel(*message_, Font::systemFont(13.0));
    }
    for (const auto& field : textFields_)
    {
        field->setFrame({16, y, kPanelWidth - 32.0, kFieldHeight});
        panel->addSubview(field);
        y += kFieldHeight + 8.0;
    }
    for (std::size_t i = 0; i < actions_.size(); ++i)
    {
        auto button = std::make_shared<Button>(Rect{0, y, kPanelWidth, kRowHeight});
        button->setTitle(actions_[i]->title());
        if (actions_[i]->style() == AlertActionStyle::destructive)
        {
            button->setTitleColor(Color::rgba(1.0, 0.23, 0.19));
        }
        // The button keeps the index, so a tap chooses whichever action is at that position in
        // actions_.
        button->addTarget([this, i](Control&) { chooseAction(i); }, touchUpInside);
        panel->addSubview(button);
        y += kRowHeight;
    }
    panel->setFrame({20, 0, kPanelWidth, y});
    panel->setAutoresizingMask(flexibleTopMargin | flexibleBottomMargin | flexibleLeftMargin |
                               flexibleRightMargin);
    // Replaces the x of 20 set above: the panel's centre goes to the layer's centre, (155, 200) at
    // the starting size.
    panel->setCenter(dim->center());
    dim->addSubview(panel);
    setView(dim);
}

} // namespace platform::ui
