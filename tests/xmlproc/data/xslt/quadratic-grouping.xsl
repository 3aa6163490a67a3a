<?xml version="1.0"?>
<!-- Grouping as it was written before keys: for every other row, a test
     of every row (for 3,000 rows, 4.5 million tests). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <groups>
      <xsl:for-each select="rows/row[position() mod 2 = 1]">
        <xsl:variable name="k" select="@k"/>
        <g k="{$k}">
          <xsl:for-each select="/rows/row">
            <xsl:if test="@k = $k and @v &lt; 3"><m><xsl:value-of select="."/></m></xsl:if>
          </xsl:for-each>
        </g>
      </xsl:for-each>
    </groups>
  </xsl:template>
</xsl:stylesheet>
