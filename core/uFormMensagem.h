#pragma once
// The program's own message box: title bar, a picture by kind, the title and
// the text, and a strip of buttons laid out from the captions.
#include <QDialog>

namespace kv { class Timer; }

class QLabel;
class QTextEdit;
class QPushButton;
class QFrame;
class QScrollArea;

class TFormMensagem : public QDialog {
    Q_OBJECT
public:
    explicit TFormMensagem(QWidget* parent = nullptr);

    // Fills the box; the first button receives the focus.
    void Preparar(const QString& mensagem, const QString& titulo, const QStringList& botoes, int tipo);
    int Tag() const { return tag_; }
    QList<QPushButton*> Botoes() const { return botoes_; }

    QFrame* pnlTopo;
    QLabel* Label1;
    QFrame* Panel1;
    QFrame* PanelIcone;
    QLabel* imgErro;
    QLabel* imgPergunta;
    QLabel* imgConfirma;
    QLabel* imgAviso;
    QFrame* PanelMensagem;
    QLabel* LabelTitulo;
    QScrollArea* ScrollBox1;
    QTextEdit* MemoMensagem;
    QFrame* PanelBaixo;
    QPushButton* btnPadrao;
    kv::Timer* FadeIn;
    kv::Timer* FadeOut;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private slots:
    void DoButtonClick();
    void FadeInTimer();
    void FadeOutTimer();

private:
    int tag_ = 99;
    QList<QPushButton*> botoes_;
};
