<?xml version="1.0"?>
<!-- Walks the children of the root one after the other, each applying the
     templates to its next sibling: a recursion as deep as the siblings. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/*">
    <out><xsl:apply-templates select="*[1]"/></out>
  </xsl:template>
  <xsl:template match="i">
    <xsl:param name="sum" select="0"/>
    <!-- Taken here: xsl:with-param is evaluated on the node applied to. -->
    <xsl:variable name="here" select="number(.)"/>
    <xsl:choose>
      <xsl:when test="following-sibling::i">
        <xsl:apply-templates select="following-sibling::i[1]">
          <xsl:with-param name="sum" select="$sum + $here"/>
        </xsl:apply-templates>
      </xsl:when>
      <xsl:otherwise><sum><xsl:value-of select="$sum + $here"/></sum></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
