// The sale form's card-payment hosting: the TEF controller and the widgets
// its events reach (status text, "Cancelar TEF", the receipt printer).
#include "core/uFormWait.h"
#include "core/ValoresEstacao.h"
#include "platform/DataSet.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "sale/PagamentoSeams.h"
#include "sale/ServicosVenda.h"
#include "sale/TefVenda.h"
#include "sale/uFormPrincipal.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

void TFormVenda::CriarTEF()
{
    Tef = new TTefVenda(*Venda, this, servicos_.valores);
    // This points at a member inside Tef, so it is valid only as long as Tef lives.
    KvTEFD1 = &Tef->KvTEFD1;
    bCancelarResp = new QPushButton(QStringLiteral("Cancelar TEF"), this);
    bCancelarResp->setObjectName(QStringLiteral("bCancelarResp"));
    // Hidden from the start; the controller shows and hides it through MostrarCancelar.
    bCancelarResp->hide();
    if (LabelDisplay && LabelDisplay->parentWidget() && LabelDisplay->parentWidget()->layout())
        LabelDisplay->parentWidget()->layout()->addWidget(bCancelarResp);
    connect(bCancelarResp, &QPushButton::clicked, this, [this] { bCancelarRespClick(); });

    LabelDisplay->setTextFormat(Qt::PlainText); // it shows the card library's texts
    Tef->OnStatus = [this](const QString& s) {
        LabelDisplay->setText(s);
        // setText alone only schedules a paint for the event loop. repaint draws at once, so a
        // status is visible even if the card operation keeps the loop busy.
        LabelDisplay->repaint();
    };
    Tef->StatusAtual = [this] { return LabelDisplay->text(); };
    // isHidden reports the button's own flag; isVisible would also be false whenever a parent is
    // not on screen.
    Tef->CancelarVisivel = [this] { return !bCancelarResp->isHidden(); };
    Tef->MostrarCancelar = [this](bool v) { bCancelarResp->setVisible(v); };
    Tef->ControleCancelar = bCancelarResp;
    Tef->HabilitarTela = [this](bool h) { setEnabled(h); };
    Tef->OnRestaurarFoco = [this] {
        // The listed windows that are visible are raised first, and only then is this form
        // activated.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const QString n = w->objectName();
            if (w->isVisible() && (n == QLatin1String("FormPosto") || n == QLatin1String("FormConfirmaPG")
                                   || n == QLatin1String("FormWait")))
                w->raise();
        }
        activateWindow();
    };
    Tef->OnFecharEspera = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("FormWait"))
                w->hide();
    };
    Tef->OnEstadoECF = [this] { EstadoECF(); };
    // The receipt printer raises when a slip does not come out.
    Tef->Imprimir = [this](const QStringList& linhas) {
        // Tested at each print, not at creation, so a printer set up later is picked up.
        if (!KvECF1)
            throw std::runtime_error("Impressora não configurada");
        KvECF1->ImprimirRelatorio(linhas, 1, true, true);
    };
    // The captured pointer is read at each call, so the fields follow the dataset's current
    // content; no dataset or no row gives an empty text.
    const auto empresa = [c = servicos_.contribuinte](const char* campo) {
        return c && !c->isEmpty() ? c->value(0, QLatin1String(campo)).toString() : QString();
    };
    Tef->NomeFantasia = [empresa] { return empresa("NOMEFANTASIA"); };
    Tef->CNPJ = [empresa] { return empresa("CNPJ"); };
    Tef->Serial = [v = servicos_.valores] { return v ? v->FSerie : QString(); };
    kv::venda::registrarTef(Tef);

    // The tender screen's card button runs on this controller.
    if (const kv::venda::CriarCartao& criar = kv::venda::criadorCartao()) {
        Tef->Cartao = criar(*Tef, Parametros);
        // Tef keeps ownership and only the raw pointer is registered, so the registration must not
        // be used after Tef or its Cartao is gone.
        kv::pagamento::registrarCartao(Tef->Cartao.get());
    }
}

void TFormVenda::CarregaTEF() { Tef->CarregaTEF(); }

void TFormVenda::MensagemTEF(const QString& MsgOperador, const QString& MsgCliente, const QString& vOp)
{
    Tef->MensagemTEF(MsgOperador, MsgCliente, vOp);
}

void TFormVenda::bCancelarRespClick() { Tef->bCancelarRespClick(); }
