#pragma once
// An alert: a title, a message, optional text fields and a list of actions (buttons), shown by
// presenting it from a view controller (ViewController::present). Choosing an action dismisses
// the alert and then calls the action's handler with the action; the application's back end maps
// Escape to the cancel action and Return to the first default action. Its view is a dimmed layer
// over the window with a centred panel: title, message, fields and one button per action.
//
// Main thread only. Handlers are stored closures: capture weak_ptr or raw `this`.

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui
{

enum class AlertActionStyle
{
    defaultStyle,
    cancel,
    destructive
};

enum class AlertControllerStyle
{
    actionSheet,
    alert
};

class AlertAction
{
public:
    using Handler = std::function<void(AlertAction&)>;

    static std::shared_ptr<AlertAction> create(std::string title, AlertActionStyle style,
                                               Handler handler = {});

    const std::string& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    friend class AlertController;
    AlertAction(std::string title, AlertActionStyle style, Handler handler);
    std::string title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

class AlertController : public ViewController
{
public:
    AlertController(std::optional<std::string> title, std::optional<std::string> message,
                    AlertControllerStyle style);

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    AlertControllerStyle preferredStyle() const { return style_; }

    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    // Adds a text field (alerts only); `configure` runs on it at once.
    void addTextField(const std::function<void(TextField&)>& configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // The user's choice: dismisses the alert, then calls the handler. A disabled action or an
    // index out of range does nothing.
    void chooseAction(std::size_t index);
    // The first cancel action, the first default action; none when there is no such action.
    std::optional<std::size_t> cancelActionIndex() const;
    std::optional<std::size_t> defaultActionIndex() const;

    void loadView() override;

private:
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> textFields_;
};

} // namespace platform::ui
