<?xml version="1.0"?>
<!-- Each order line expanded into a report entry of many elements. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <report>
      <xsl:for-each select="orders/order">
        <order id="{@id}" customer="{@customer}">
          <xsl:for-each select="line">
            <entry sku="{@sku}" order="{../@id}">
              <quantity><xsl:value-of select="@qty"/></quantity>
              <price><xsl:value-of select="@price"/></price>
              <amount><xsl:value-of select="@qty * @price"/></amount>
              <customer><xsl:value-of select="../@customer"/></customer>
              <label><xsl:value-of select="concat(../@customer, '-', @sku)"/></label>
            </entry>
          </xsl:for-each>
        </order>
      </xsl:for-each>
    </report>
  </xsl:template>
</xsl:stylesheet>
