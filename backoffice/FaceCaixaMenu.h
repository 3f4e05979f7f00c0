#pragma once
// The cash-conference face of the operations menu on the running station:
// the conference and closing report, the shift closing, the NFC-e list, the
// withdrawals and the detailed report, over the sale screen's services.
class IFaceCaixa;

namespace kv::retaguarda {
// The face the menu registration hands to every menu it opens.
IFaceCaixa* faceCaixa();
} // namespace kv::retaguarda
