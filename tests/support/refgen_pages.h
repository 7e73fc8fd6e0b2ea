// A generated reference page, as the generator writes one for a class
// with two inlets, an outlet, two messages, two attributes and a legacy
// colour alias: the page that the merge tests and the merge's fuzz target
// merge edited pages into.
#pragma once

namespace rgpages {

inline const char *generated_page() {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<v19object name="rg_merged">
  <digest>TEXT_HERE</digest>
  <description>TEXT_HERE</description>
  <metadatalist><metadata name="author">Velmor '19</metadata><metadata name="tag">TEXT_HERE</metadata></metadatalist>
  <inletlist>
    <inlet id="0" name="INLET_NAME"><digest>generated 0</digest><description>TEXT_HERE</description></inlet>
    <inlet id="1" name="INLET_NAME"><digest>generated 1</digest><description>TEXT_HERE</description></inlet>
  </inletlist>
  <outletlist><outlet id="0" name="OUTLET_NAME"><digest>out</digest><description>TEXT_HERE</description></outlet></outletlist>
  <objarglist><objarg id="0" name="OBJARG_NAME" type="OBJARG_TYPE" optional="0"><digest>TEXT_HERE</digest><description>TEXT_HERE</description></objarg></objarglist>
  <methodlist>
    <method name="bang"><arglist/><digest>TEXT_HERE</digest><description>TEXT_HERE</description></method>
    <method name="set"><arglist><arg id="0" name="ARG_NAME" type="symbol" optional="0"/></arglist><digest>TEXT_HERE</digest><description>TEXT_HERE</description></method>
  </methodlist>
  <attributelist>
    <attribute name="gain" get="1" set="1" type="float" size="1"><digest>Gain</digest><description>TEXT_HERE</description></attribute>
    <attribute name="mode" get="1" set="1" type="int" size="1"><digest>TEXT_HERE</digest><description>TEXT_HERE</description></attribute>
    <attribute_rgb_legacy name="brgb" get="1" set="1" type="float" size="3"><digest>Legacy RGB alias</digest><description><m>brgb</m> is a legacy alias of <at>bgcolor</at>.</description></attribute_rgb_legacy>
  </attributelist>
  <examplelist><example caption="" img=""/></examplelist>
  <seealsolist><seealso name="bogus">TEXT_HERE</seealso></seealsolist>
</v19object>
)";
}

} // namespace rgpages
