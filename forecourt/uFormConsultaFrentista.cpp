/*
 * Shows one attendant's statement for the operator's open till in an editable box and prints the
 * text as it then stands. ConsultarFrentista is the way in: it lets the operator pick an
 * attendant, fills a TServicosConsultaFrentista with callbacks into the station's services and
 * runs the form modally. FormShow builds the statement from those callbacks, so vVendedor must be
 * set before the form is shown. Each callback may be empty, and the form tests it before the call.
 */
#include "forecourt/uFormConsultaFrentista.h"

#include "core/PostoDados.h"
#include "core/OperatorSeam.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "forecourt/ExtratoFrentista.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "sale/EntradaItem.h"
#include "sale/VendaTela.h"
#include "printing/KvPosPrinter.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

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
    // With no wrapping, one line on screen is one line of the text that btnOKClick splits and
    // prints; longer lines scroll sideways.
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
    // Without a connection the list stays empty. A missing callback gives till 0 or an invalid
    // QDateTime.
    if (!s_.conexao)
        return;
    const int caixa = s_.CaixaAberto ? s_.CaixaAberto() : 0;
    const QDateTime agora = s_.Agora ? s_.Agora() : QDateTime();
    vLista->setPlainText(TExtratoFrentista(*s_.conexao).Montar(caixa, vVendedor, agora).join(u'\n'));
}

void TFormConsultaFrentista::btnOKClick()
{
    // The text is read back from the box, so the operator's edits are printed. Empty lines survive
    // the split as empty strings.
    if (s_.Imprimir)
        s_.Imprimir(TKvPosPrinter::EscaparTexto(vLista->toPlainText().split(u'\n')));
}

namespace kv::posto {

void ConsultarFrentista(QWidget* parent, const TServicosPosto& sp)
{
    if (!sp.ok())
        return;
    const int empresa = sp.posto->Empresa ? sp.posto->Empresa() : 0;
    const auto v = TEntradaItem::PesquisarVendedor(*sp.loja, empresa);
    if (!v)
        return;
    TServicosConsultaFrentista s;
    s.conexao = sp.loja;
    TServicosLoja* loja = sp.servicos;
    IVendaTela* fv = sp.venda;
    // The lambdas hold raw pointers to the station's objects. They are needed only while the modal
    // form below runs, since the form is destroyed before this function returns.
    s.CaixaAberto = [loja, fv] { return fv ? loja->GetCaixaAberto(fv->IdOperador()) : 0; };
    s.Agora = [loja] {
        // The time is refreshed before it is read, so the statement carries the moment of this
        // opening.
        loja->AtualizaDataHora();
        return loja->sqlHoraHoje;
    };
    s.Imprimir = [fv](const QStringList& l) {
        if (!fv)
            throw std::runtime_error("Impressora não configurada");
        fv->ImprimirRelatorio(l);
    };
    const std::unique_ptr<TFormConsultaFrentista> f(new TFormConsultaFrentista(std::move(s), parent));
    f->vVendedor = v->id;
    f->vNomeVendedor = v->nome;
    kv::execModal(f.get());
}

} // namespace kv::posto
