/*
 * Declares a dialog that takes one typed value: its user sets title, type, mask and limits, runs
 * it, and reads the answer when the result is 1.
 */
#pragma once
// Prompt for one field that a TEF gateway asks the operator for.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

enum TTipoCampo { tcoString = 0, tcoNumeric = 1, tcoCurrency = 2, tcoAlfa = 3, tcoAlfaNum = 4, tcoDecimal = 5 };

struct TValoresEstacao;

class TFormObtemCampo : public QDialog {
    Q_OBJECT
public:
    // cores: the station's colours (none: the default look).
    explicit TFormObtemCampo(QWidget* parent = nullptr, const TValoresEstacao* cores = nullptr);

    QString Titulo() const;
    void setTitulo(const QString& t);
    QString Resposta() const;
    void setResposta(const QString& r);
    QString Mascara() const { return mascara_; }
    void setMascara(const QString& m);
    bool Ocultar() const { return ocultar_; }
    void setOcultar(bool o);
    // Both limits count the characters that Resposta returns; 0 means no limit, unless a mask
    // supplies one when the dialog is shown.
    int TamanhoMinimo = 0;
    int TamanhoMaximo = 0;
    TTipoCampo TipoCampo = tcoString;

    QLabel* lTitulo = nullptr;
    QLineEdit* edtResposta = nullptr;
    QPushButton* btVoltar = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Borrowed and read at show time, so it must still be valid then.
    const TValoresEstacao* cores_;
    void formatar();
    QString semMascara(const QString& s) const;
    bool aceitaCaractere(QChar& c) const;

    QFrame* pnlCentral_ = nullptr;
    QLabel* lblCaption_ = nullptr;
    // Holds '*' for each open position, so Mascara() gives ** after setMascara was called with @@.
    QString mascara_;
    bool ocultar_ = false;
    bool formatando_ = false;
    QString texto_; // the typed text when hidden
};
