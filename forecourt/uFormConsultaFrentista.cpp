#include "forecourt/uFormConsultaFrentista.h"

#include "forecourt/ExtratoFrentista.h"
#include "printing/KvPosPrinter.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormConsultaFrentista::TFormConsultaFrentista(TServicosConsultaFrentista s, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , s_(std::move(s))
{
    setObjectName(QStringLiteral("FormConsultaFrentista"));
    setWindowTitle(QStringLiteral("Consulta Frentista"));
    resize(427, 543);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, width()));
    btnFecharTela->setToolTip(QStringLiteral("Fechar"));

    vLista = new QPlainTextEdit(this);
    vLista->setObjectName(QStringLiteral("vLista"));
    QFont fonte(QStringLiteral("Courier"));
    fonte.setStyleHint(QFont::TypeWriter);
    vLista->setFont(fonte);
    vLista->setLineWrapMode(QPlainTextEdit::NoWrap);
    vLista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    vLista->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->addWidget(vLista, 1);

    auto* barra = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("Imprimir"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancelar = new QPushButton(QStringLiteral("Voltar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    for (QPushButton* b : {btnOK, btnCancelar})
        b->setAutoDefault(false);
    barra->addStretch();
    barra->addWidget(btnOK);
    barra->addWidget(btnCancelar);
    v->addLayout(barra);

    connect(btnOK, &QPushButton::clicked, this, &TFormConsultaFrentista::btnOKClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormConsultaFrentista::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    vLista->clear();
    if (!s_.conexao)
        return;
    const int caixa = s_.CaixaAberto ? s_.CaixaAberto() : 0;
    const QDateTime agora = s_.Agora ? s_.Agora() : QDateTime();
    vLista->setPlainText(TExtratoFrentista(*s_.conexao).Montar(caixa, vVendedor, agora).join(u'\n'));
}

void TFormConsultaFrentista::btnOKClick()
{
    if (s_.Imprimir)
        s_.Imprimir(TKvPosPrinter::EscaparTexto(vLista->toPlainText().split(u'\n')));
}
