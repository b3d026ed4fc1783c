#pragma once
#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

// Key codes as the handlers know them: these three, letters and digits as
// their upper-case character; 0 for keys the system never handles.
inline constexpr int KeyReturn = 13; // Return and the keypad's Enter
inline constexpr int KeyEscape = 27;
inline constexpr int KeySpace = 32;
int keyCode(const QKeyEvent* event);

// Lets a window see its key presses before its controls do; the handler sets
// the key to 0 to consume it.
class KeyPreview : public QObject {
    Q_OBJECT
public:
    KeyPreview(QWidget* window, std::function<void(int& key)> handler);
    ~KeyPreview() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<void(int& key)> handler_;
};
